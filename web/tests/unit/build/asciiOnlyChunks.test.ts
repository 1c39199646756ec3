import { describe, expect, it } from 'vitest'
import { escapeNonAscii } from '../../../scripts/asciiOnlyChunks'

// Each source is evaluated as written and escaped: the escaped one must be pure ASCII and
// give the very same value.
const evaluate = (source: string): unknown => new Function(`return (${source})`)()

describe('escapeNonAscii', () => {
  it.each([
    ['a string', `"请选择 – café"`],
    ['a character beyond the basic plane', `"😀 ok"`],
    ['a template', '`选择${1 + 1}日`'],
    ['a name', `(() => { const 名 = 2; return 名 * 3 })()`],
    ['a lone backslash before the character', `"\\é"`],
    ['an escaped backslash before the character', `"\\\\é"`],
    ['a comment', `/* 开始 */ 1`],
  ])('keeps the value of %s', (_case, source) => {
    const escaped = escapeNonAscii(source)
    expect(escaped).toMatch(/^[\x00-\x7f]*$/)
    expect(evaluate(escaped)).toEqual(evaluate(source))
  })

  it.each([
    ['a pattern', `/^(第\\s*)?\\d+(日|时)/i`, ['第 3日', '12时', '3分']],
    ['a character class', `/^[一二三四]刻/`, ['三刻', '五刻']],
    ['an identity escape', `/\\。$/`, ['句。', '句.']],
    ['a character beyond the basic plane with the u flag', `/^😀.$/u`, ['😀a', '😀😀', 'ab']],
    ['a character beyond the basic plane without it', `/^😀$/`, ['😀', '😁']],
  ])('keeps what %s matches', (_case, source, texts) => {
    const escaped = escapeNonAscii(source)
    expect(escaped).toMatch(/^[\x00-\x7f]*$/)
    const [original, rewritten] = [evaluate(source), evaluate(escaped)] as RegExp[]
    for (const text of texts) expect(rewritten.test(text), text).toBe(original.test(text))
  })

  it('leaves ASCII alone', () => {
    const source = `const a = "x\\u4e00"; /\\d+/g.test(a)`
    expect(escapeNonAscii(source)).toBe(source)
  })
})
