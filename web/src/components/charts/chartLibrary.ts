// The charting library, bundled with the pages and loaded with the first chart that needs it;
// the 3-D kit comes on top for the charts that draw in three dimensions. Only the bundled
// copy is ever used: a chart whose library fails to load shows an error state.
import type * as Echarts from 'echarts'

export type ChartLibrary = typeof Echarts

let plain: Promise<ChartLibrary> | null = null
let withGl: Promise<ChartLibrary> | null = null

const forgetOnFailure = <T>(load: Promise<T>, forget: () => void): Promise<T> =>
  load.catch((failure) => {
    forget()
    throw failure
  })

export function loadChartLibrary(gl: boolean): Promise<ChartLibrary> {
  plain ??= forgetOnFailure(import('echarts'), () => (plain = null))
  if (!gl) return plain
  withGl ??= forgetOnFailure(
    plain.then(async (library) => {
      await import('echarts-gl')
      return library
    }),
    () => (withGl = null),
  )
  return withGl
}

/** Whether the page can draw with WebGL at all (a software renderer counts). */
export function webGlAvailable(): boolean {
  try {
    const canvas = document.createElement('canvas')
    return !!(canvas.getContext('webgl2') ?? canvas.getContext('webgl'))
  } catch {
    return false
  }
}
