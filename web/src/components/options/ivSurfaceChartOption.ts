// The 3-D chart's option for a surface plot: a coloured surface with gaps where a volatility
// is implausible, or markers (joined along a single strike or expiry), or an invisible
// placeholder that keeps the chart and its camera while there is nothing to show.
import type { EChartsOption } from 'echarts'
import type { SurfacePoint } from '@/panels/ivSurfaceStore'
import type { SurfacePlot } from './ivSurfaceView'
import { CHART_GRID_LINE } from '@/components/charts/chartLook'

export interface Camera {
  alpha?: number
  beta?: number
  distance?: number
  center?: number[]
}

export interface SurfaceChartTexts {
  strike: string
  expiry: string
  iv: string
}

const DIVERGING = ['#313695', '#4575b4', '#74add1', '#abd9e9', '#e0f3f8', '#ffffbf', '#fee090', '#fdae61', '#f46d43', '#d73027', '#a50026']
const MONTH_YEAR = new Intl.DateTimeFormat('en-US', { month: 'short', year: 'numeric', timeZone: 'UTC' })
const monthYear = (ms: number) => (Number.isFinite(ms) ? MONTH_YEAR.format(ms) : '')
const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10)

function series(plot: SurfacePlot): EChartsOption['series'] {
  if (plot.kind === 'surface') {
    const { expiries, strikes, values } = plot.grid
    const data = expiries.flatMap((expiry, e) => strikes.map((strike, s) => [strike, expiry, values[e][s] ?? Number.NaN]))
    return [{ type: 'surface', data, dataShape: [expiries.length, strikes.length], wireframe: { show: false }, itemStyle: { opacity: 0.9 }, shading: 'color' }] as EChartsOption['series']
  }
  if (plot.kind === 'markers') {
    const data = plot.points.map((p: SurfacePoint) => [p.strike, p.expiry_epoch_ms, p.iv])
    const markers = { type: 'scatter3D', data, symbolSize: 3 }
    return (plot.joined ? [markers, { type: 'line3D', data, lineStyle: { width: 2 } }] : [markers]) as EChartsOption['series']
  }
  const flat = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]
  return [{ type: 'surface', data: flat, dataShape: [2, 2], silent: true, itemStyle: { opacity: 0 } }] as EChartsOption['series']
}

function ivRange(plot: SurfacePlot): [number, number] {
  const values =
    plot.kind === 'surface' ? plot.grid.values.flat().filter((v): v is number => v !== null) : plot.kind === 'markers' ? plot.points.map((p) => p.iv) : []
  return values.length ? [Math.min(...values), Math.max(...values)] : [0, 1]
}

export function ivSurfaceChartOption(plot: SurfacePlot, texts: SurfaceChartTexts, camera: Camera, textColor: string): EChartsOption {
  const [min, max] = ivRange(plot)
  const axis = (name: string) => ({
    type: 'value',
    name,
    min: 'dataMin',
    max: 'dataMax',
    nameTextStyle: { color: textColor },
    axisLabel: { color: textColor },
    axisLine: { lineStyle: { color: textColor } },
    splitLine: { lineStyle: { color: CHART_GRID_LINE } },
  })
  return {
    tooltip: {
      formatter: (params: unknown) => {
        const value = (params as { value?: number[] }).value ?? []
        return `${texts.strike}: ${value[0]}<br/>${texts.expiry}: ${utcDate(value[1])}<br/>${texts.iv}: ${Number(value[2]).toFixed(4)}`
      },
    },
    visualMap:
      plot.kind === 'surface'
        ? [{ show: true, dimension: 2, min, max, inRange: { color: DIVERGING }, right: 8, top: 'middle', calculable: false, textStyle: { color: textColor } }]
        : [],
    xAxis3D: axis(texts.strike),
    yAxis3D: { ...axis(texts.expiry), axisLabel: { color: textColor, formatter: (value: number) => monthYear(value) } },
    zAxis3D: axis(texts.iv),
    grid3D: { viewControl: { ...camera }, axisPointer: { show: false } },
    series: series(plot),
  } as EChartsOption
}
