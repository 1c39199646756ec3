// One chart in a container element: the library loaded on mount, at most one redraw and one
// resize per display frame however often either is asked for, and a state the screen shows
// while the chart cannot draw (loading, library failed, no WebGL).
import { onBeforeUnmount, onMounted, ref, shallowRef, type Ref } from 'vue'
import type { ECharts, EChartsOption, SetOptionOpts } from 'echarts'
import { displayFrames } from '@/workers/batchDrain'
import { loadChartLibrary, webGlAvailable } from './chartLibrary'

export type ChartState = 'loading' | 'ready' | 'failed' | 'no-webgl'

export interface ChartOptions {
  /** The console prefix of the chart's warnings, such as "[PayoffChart]". */
  owner: string
  gl: boolean
  container: Ref<HTMLElement | null>
  /** The option to draw now; null draws nothing. */
  build: () => EChartsOption | null
  setOptionOpts?: SetOptionOpts
  /** Called once with the chart, before its first drawing. */
  onInit?: (chart: ECharts) => void
}

/** A task that runs once at the next display frame, however often it is asked for before. */
export function framePacer(run: () => void) {
  let frame: number | null = null
  return {
    request(): void {
      frame ??= displayFrames.request(() => {
        frame = null
        run()
      })
    },
    cancel(): void {
      if (frame !== null) displayFrames.cancel(frame)
      frame = null
    },
  }
}

export function useChart(options: ChartOptions) {
  const state = ref<ChartState>('loading')
  const chart = shallowRef<ECharts | null>(null)
  /** Drawings made so far and the time they took; the container carries both, for the benchmarks. */
  let redraws = 0
  let redrawMs = 0
  let disposed = false

  const draw = framePacer(() => {
    const instance = chart.value
    const element = options.container.value
    const option = instance ? options.build() : null
    if (!instance || !option || !element) return
    const started = performance.now()
    instance.setOption(option, options.setOptionOpts)
    redrawMs += performance.now() - started
    element.dataset.redraws = String(++redraws)
    element.dataset.redrawMs = redrawMs.toFixed(1)
  })
  const resize = framePacer(() => chart.value?.resize())
  let observer: ResizeObserver | null = null

  onMounted(async () => {
    const element = options.container.value
    if (!element) return
    if (options.gl && !webGlAvailable()) return void (state.value = 'no-webgl')
    try {
      const library = await loadChartLibrary(options.gl)
      if (disposed) return
      const instance = library.init(element, null, { renderer: 'canvas' })
      options.onInit?.(instance)
      chart.value = instance
      state.value = 'ready'
      observer = new ResizeObserver(() => resize.request())
      observer.observe(element)
      draw.request()
    } catch (failure) {
      console.warn(`${options.owner} the chart library could not be loaded`, failure)
      state.value = 'failed'
    }
  })

  onBeforeUnmount(() => {
    disposed = true
    draw.cancel()
    resize.cancel()
    observer?.disconnect()
    chart.value?.dispose()
    chart.value = null
  })

  return { state, chart, requestDraw: draw.request }
}
