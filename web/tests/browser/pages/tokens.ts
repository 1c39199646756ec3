// Resolves design tokens to px in the browser for a given scale and density.
import { applyUiDensityToRoot, applyUiScaleToRoot, installDesignTokens, type UiDensity } from '@/styles/uiScale'

installDesignTokens()
const probe = document.getElementById('probe')!

Object.assign(window, {
  tokenPx(name: string, scale: number, density: UiDensity): number {
    applyUiScaleToRoot(scale)
    applyUiDensityToRoot(density)
    probe.style.width = `var(${name})`
    return parseFloat(getComputedStyle(probe).width)
  },
})
