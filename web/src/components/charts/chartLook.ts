// What every chart of the pages shares in its look.

/** Grid lines that read as quiet guides on both the light and the dark theme. */
export const CHART_GRID_LINE = 'rgba(128, 128, 128, 0.28)'
