import { describe, expect, it } from 'vitest'
import { renderMarkdown } from '@/utils/markdown'

describe('guide header', () => {
  it('renders from the line after the rule under the version quote', () => {
    const html = renderMarkdown('# Guide\n\n>  **Version:** 1.2\n\n---\nFirst words')
    expect(html).toBe('<p class="md-p">First words</p>\n')
  })

  it('keeps a rule that does not follow a version line', () => {
    expect(renderMarkdown('# Guide\n\n---\ntext')).toContain('<hr class="md-hr">')
  })
})

describe('callouts', () => {
  it.each([
    ['TIP', 'tip', 'var(--md-callout-success)', 'Tip'],
    ['note', 'note', 'var(--md-callout-info)', 'Note'],
    ['Important', 'important', 'var(--md-callout-primary)', 'Important'],
    ['WARNING', 'warning', 'var(--md-callout-warning)', 'Warning'],
    ['caution', 'caution', 'var(--md-callout-warning)', 'Caution'],
  ])('[!%s] becomes a %s callout', (tag, type, color, title) => {
    const html = renderMarkdown(`> [!${tag}]\n> Body text`)
    expect(html).toContain(`<div class="md-callout md-callout-${type}" style="--callout-color:${color}">`)
    expect(html).toMatch(new RegExp(`<p class="md-callout-title"><span class="md-callout-icon" aria-hidden="true"><svg [^]*</svg></span>${title}</p>`))
    expect(html).toContain('<p class="md-p">Body text</p>')
    expect(html).not.toContain('[!')
    expect(html).not.toContain('blockquote')
  })

  it('takes the rest of the first line as the title, escaped', () => {
    const html = renderMarkdown('> [!warning]  Mind <the> gap \n> body')
    expect(html).toContain('</span>Mind &lt;the&gt; gap</p>')
  })

  it.each(['> quoted', '> [!INFO]\n> text'])('leaves an ordinary block quote alone: %j', (text) => {
    expect(renderMarkdown(text)).toContain('<blockquote class="md-blockquote">')
  })
})

describe('element classes and safety', () => {
  it('classes every element kind', () => {
    const html = renderMarkdown(
      '## Head\n\n- a\n\n1. b\n\nUse `x<y` here.\n\n```ts extra\nlet a = 1 < 2\n```\n\n| h |\n|---|\n| c |\n',
    )
    expect(html).toContain('<h2 class="md-h2">Head</h2>')
    expect(html).toContain('<ul class="md-ul">')
    expect(html).toContain('<ol class="md-ol">')
    expect(html).toContain('<code class="md-inline-code">x&lt;y</code>')
    expect(html).toContain('<pre class="md-code-block"><code class="md-code language-ts">let a = 1 &lt; 2\n</code></pre>')
    expect(html).toContain('<div class="md-table-wrap"><table class="md-table">')
    expect(html).toContain('</table>\n</div>')
  })

  it('links bare addresses into a new browsing context', () => {
    expect(renderMarkdown('see https://example.com now')).toContain(
      '<a href="https://example.com" class="md-link" target="_blank" rel="noopener noreferrer">',
    )
  })

  it.each([
    ['[x](javascript:alert(1))'],
    ['[x](kelvo:main)'],
    ['[x](http://example.com)'],
    ['[x](file:///etc/passwd)'],
    ['[x](data:text/html,hi)'],
    ['[x](/relative)'],
    ['<mailto:a@b.c>'],
    ['www.example.com'],
    ['![i](http://example.com/i.png)'],
  ])('makes no link of %s', (text) => {
    expect(renderMarkdown(text)).not.toMatch(/<a |<img /)
  })

  it('links https addresses, also in capitals', () => {
    expect(renderMarkdown('[x](HTTPS://example.com/a)')).toContain('<a href="HTTPS://example.com/a" class="md-link" target="_blank" rel="noopener noreferrer">')
  })

  it('never passes raw HTML through', () => {
    const html = renderMarkdown('<script>alert(1)</script>\n\n<img src=x onerror=alert(1)>')
    expect(html).not.toContain('<script')
    expect(html).not.toContain('<img')
  })

  it('applies typographic replacements', () => {
    expect(renderMarkdown('(c) -- "q"')).toContain('©')
  })
})
