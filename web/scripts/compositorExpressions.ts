// The 3-D chart kit builds its effect passes from size formulas that it compiles with
// `new Function` on first use. The pages' content policy allows no script made from text, so
// the chart would fail to start; the build replaces that one call with a formula reader of
// our own (src/components/charts/sizeExpression.ts). The policy stays as strict as it is.
import { resolve } from 'node:path'
import type { Plugin } from 'vite'

const COMPOSITOR = /[\\/]claygl[\\/]src[\\/]createCompositor\.js$/
export const COMPILED_CALL = "new Function('width', 'height', 'dpr', 'return ' + exprRes[1])"
const reader = resolve(__dirname, '../src/components/charts/sizeExpression.ts')

/** The compositor's source with its formula compilation handed to the reader. */
export function withFormulaReader(code: string): string {
  if (!code.includes(COMPILED_CALL)) throw new Error('the chart compositor no longer compiles its size formulas as expected')
  return `import { compileSizeExpression as __vkSizeExpression } from ${JSON.stringify(reader)};\n${code.replace(COMPILED_CALL, '__vkSizeExpression(exprRes[1])')}`
}

export function compositorExpressions(): Plugin {
  return {
    name: 'vk-compositor-expressions',
    enforce: 'pre',
    transform(code, id) {
      return COMPOSITOR.test(id.split('?')[0]) ? { code: withFormulaReader(code), map: null } : null
    },
  }
}
