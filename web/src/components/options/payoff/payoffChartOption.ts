// The payoff chart's option: the P&L curve green where it is at least 0 and red below (split
// at each crossing, the crossing shared by both pieces), shaded zones, and marks for the
// underlying's price and the break-evens.
import type { EChartsOption } from 'echarts'
import { CHART_GRID_LINE } from '@/components/charts/chartLook'
import { formatWholeUsd } from './payoffFormat'
import type { PayoffChartConfig, PayoffPoint } from './types'

export const PROFIT_COLOR = '#22c55e'
export const LOSS_COLOR = '#ef4444'
export const CURRENT_PRICE_COLOR = '#f59e0b'
export const BREAK_EVEN_COLOR = '#8b5cf6'
const ANIMATION_MS = 300

export interface PayoffPiece {
  profit: boolean
  data: [number, number][]
}

/** The curve in pieces of one sign each; a piece ends and the next starts at the crossing. */
export function splitBySign(points: readonly PayoffPoint[]): PayoffPiece[] {
  const pieces: PayoffPiece[] = []
  let current: PayoffPiece | null = null
  let previous: PayoffPoint | null = null
  for (const point of points) {
    const profit = point.pnl >= 0
    if (current && previous && current.profit !== profit) {
      const crossing = previous.price + ((0 - previous.pnl) * (point.price - previous.price)) / (point.pnl - previous.pnl)
      current.data.push([crossing, 0])
      pieces.push(current)
      current = { profit, data: [[crossing, 0]] }
    }
    current ??= { profit, data: [] }
    current.data.push([point.price, point.pnl])
    previous = point
  }
  if (current) pieces.push(current)
  return pieces
}

export interface PayoffChartTexts {
  xAxis: string
  yAxis: string
  price: string
  pnl: string
  current: (value: string) => string
  breakEven: (index: number | null, value: string) => string
}

export function payoffChartOption(
  points: readonly PayoffPoint[],
  breakEvens: readonly number[],
  underlying: number | null,
  config: PayoffChartConfig,
  texts: PayoffChartTexts,
  textColor: string,
): EChartsOption {
  const curve = splitBySign(points).map((piece) => ({
    type: 'line' as const,
    data: piece.data,
    showSymbol: false,
    lineStyle: { color: piece.profit ? PROFIT_COLOR : LOSS_COLOR, width: 2 },
    itemStyle: { color: piece.profit ? PROFIT_COLOR : LOSS_COLOR },
    ...(config.showProfitZones ? { areaStyle: { color: piece.profit ? PROFIT_COLOR : LOSS_COLOR, opacity: 0.15, origin: 0 } } : {}),
  }))
  const marks = [
    ...(config.showCurrentPriceLine && underlying !== null
      ? [{ xAxis: underlying, lineStyle: { color: CURRENT_PRICE_COLOR, type: 'dashed' as const }, label: { formatter: texts.current(formatWholeUsd(underlying)), color: CURRENT_PRICE_COLOR, position: 'insideStartTop' as const } }]
      : []),
    ...(config.showBreakEvenLines
      ? breakEvens.map((price, i) => ({
          xAxis: price,
          lineStyle: { color: BREAK_EVEN_COLOR, type: 'dotted' as const },
          // above the chart, where the current price's mark (below it) cannot cover them
          label: { formatter: texts.breakEven(breakEvens.length > 1 ? i + 1 : null, formatWholeUsd(price)), color: BREAK_EVEN_COLOR, position: 'end' as const },
        }))
      : []),
  ]
  const axisStyle = { nameTextStyle: { color: textColor }, axisLabel: { color: textColor, formatter: (v: number) => formatWholeUsd(v) } }
  return {
    animation: config.animateUpdates,
    animationDurationUpdate: ANIMATION_MS,
    grid: { left: 64, right: 24, top: 28, bottom: 56 },
    tooltip: {
      trigger: 'axis',
      formatter: (params: unknown) => {
        const first = (params as { value: [number, number] }[])[0]
        return first ? `${texts.price}: ${first.value[0].toFixed(2)}<br/>${texts.pnl}: ${first.value[1].toFixed(2)}` : ''
      },
    },
    xAxis: { type: 'value', name: texts.xAxis, nameLocation: 'middle', nameGap: 28, scale: true, splitLine: { show: config.showGridLines, lineStyle: { color: CHART_GRID_LINE } }, ...axisStyle },
    yAxis: { type: 'value', name: texts.yAxis, splitLine: { show: config.showGridLines, lineStyle: { color: CHART_GRID_LINE } }, ...axisStyle },
    series: [...curve, { type: 'line', data: [], silent: true, markLine: { symbol: 'none', silent: true, data: marks } }],
  } as EChartsOption
}
