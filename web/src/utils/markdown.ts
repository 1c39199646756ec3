// Renders the user guides: Markdown without raw HTML, with our element classes and with
// block quotes tagged [!TIP], [!NOTE], ... shown as coloured callouts. Only https addresses
// become links: the shell hands a link asking for a new window to the system browser.
import MarkdownIt from 'markdown-it'
import type { Token } from 'markdown-it'
import { h, render, type Component } from 'vue'
import { AlertCircleOutline, BulbOutline, HandLeftOutline, InformationCircleOutline, WarningOutline } from '@vicons/ionicons5'

/** Callout backgrounds tint the callout colour by this much. */
export const CALLOUT_BG_OPACITY = 0.12

const CALLOUT_PATTERN = /^\[!(TIP|NOTE|IMPORTANT|WARNING|CAUTION)\]/i

const CALLOUT_COLORS: Readonly<Record<string, string>> = {
  note: 'var(--md-callout-info)',
  info: 'var(--md-callout-info)',
  tip: 'var(--md-callout-success)',
  warning: 'var(--md-callout-warning)',
  caution: 'var(--md-callout-warning)',
  important: 'var(--md-callout-primary)',
}
const CALLOUT_FALLBACK_COLOR = 'var(--n-border-color)'

// Icons come from the pages' icon set: the desktop has no emoji font.
const CALLOUT_ICONS: Readonly<Record<string, Component>> = {
  note: InformationCircleOutline,
  tip: BulbOutline,
  important: AlertCircleOutline,
  warning: WarningOutline,
  caution: HandLeftOutline,
}
const iconMarkup = new Map<string, string>()

/** The callout type's icon as SVG markup, drawn once. */
function calloutIcon(type: string): string {
  const icon = CALLOUT_ICONS[type]
  if (!icon) return ''
  let markup = iconMarkup.get(type)
  if (markup === undefined) {
    const host = document.createElement('span')
    render(h(icon), host)
    markup = `<span class="md-callout-icon" aria-hidden="true">${host.innerHTML}</span>`
    render(null, host)
    iconMarkup.set(type, markup)
  }
  return markup
}

/** Kit colours the guide container binds its callout colour variables to. */
export function calloutColorVars(kit: { infoColor: string; successColor: string; warningColor: string; primaryColor: string }) {
  return {
    '--md-callout-info': kit.infoColor,
    '--md-callout-success': kit.successColor,
    '--md-callout-warning': kit.warningColor,
    '--md-callout-primary': kit.primaryColor,
  }
}

const BLOCK_CLASSES: Readonly<Record<string, string>> = {
  hr: 'md-hr',
  paragraph_open: 'md-p',
  bullet_list_open: 'md-ul',
  ordered_list_open: 'md-ol',
  blockquote_open: 'md-blockquote',
  table_open: 'md-table',
}

const isBlank = (line: string | undefined) => line !== undefined && line.trim() === ''

/** Drops the title line, the version quote and the rule under it that every guide starts with. */
export function stripGuideHeader(text: string): string {
  const lines = text.split(/\r?\n/)
  let i = 0
  const skipBlanks = () => {
    while (isBlank(lines[i])) i++
  }
  if (lines[i]?.trim().startsWith('# ')) {
    i++
    skipBlanks()
  }
  if (/^>\s*\*\*Version:\*\*/.test(lines[i] ?? '')) {
    i++
    skipBlanks()
    if (/^-{3,}$/.test(lines[i]?.trim() ?? '')) i++
  }
  return lines.slice(i).join('\n')
}

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

interface Callout {
  type: string
  title: string
}

/** Turns a tagged block quote's first line into callout data and removes it from the text. */
function takeCallout(tokens: Token[], openIndex: number): Callout | null {
  const inline = tokens[openIndex + 2]
  if (tokens[openIndex + 1]?.type !== 'paragraph_open' || inline?.type !== 'inline') return null
  const match = CALLOUT_PATTERN.exec(inline.content)
  if (!match) return null
  const type = match[1].toLowerCase()
  const newline = inline.content.indexOf('\n')
  const firstLine = newline < 0 ? inline.content : inline.content.slice(0, newline)
  const title = firstLine.slice(match[0].length).trim() || type[0].toUpperCase() + type.slice(1)
  const children = inline.children ?? []
  const breakAt = children.findIndex((c) => c.type === 'softbreak' || c.type === 'hardbreak')
  inline.children = breakAt < 0 ? [] : children.slice(breakAt + 1)
  inline.content = newline < 0 ? '' : inline.content.slice(newline + 1)
  if (inline.children.length === 0) {
    // Nothing but the tag in the first paragraph: the title carries it.
    tokens[openIndex + 1].hidden = true
    tokens[openIndex + 3].hidden = true
  }
  return { type, title }
}

function createRenderer(): MarkdownIt {
  const md = new MarkdownIt({ html: false, linkify: true, typographer: true })
  md.validateLink = (url) => /^https:\/\//i.test(url.trim())

  md.core.ruler.push('vk_guide_markup', (state) => {
    const opened: Token[] = []
    state.tokens.forEach((token, index) => {
      const cls = BLOCK_CLASSES[token.type]
      if (token.type === 'heading_open') token.attrJoin('class', `md-h${token.tag.slice(1)}`)
      else if (cls) token.attrJoin('class', cls)
      if (token.type === 'blockquote_open') {
        const callout = takeCallout(state.tokens, index)
        if (callout) token.meta = { callout }
        opened.push(token)
      } else if (token.type === 'blockquote_close') {
        token.meta = opened.pop()?.meta ?? null
      }
      for (const child of token.children ?? []) {
        if (child.type === 'link_open') {
          child.attrJoin('class', 'md-link')
          child.attrSet('target', '_blank')
          child.attrSet('rel', 'noopener noreferrer')
        }
      }
    })
  })

  const rules = md.renderer.rules
  rules.blockquote_open = (tokens, idx, options, _env, self) => {
    const callout: Callout | undefined = tokens[idx].meta?.callout
    if (!callout) return self.renderToken(tokens, idx, options)
    const color = CALLOUT_COLORS[callout.type] ?? CALLOUT_FALLBACK_COLOR
    return (
      `<div class="md-callout md-callout-${callout.type}" style="--callout-color:${color}">` +
      `<p class="md-callout-title">${calloutIcon(callout.type)}${escapeHtml(callout.title)}</p>\n`
    )
  }
  rules.blockquote_close = (tokens, idx, options, _env, self) =>
    tokens[idx].meta?.callout ? '</div>\n' : self.renderToken(tokens, idx, options)
  rules.code_inline = (tokens, idx) => `<code class="md-inline-code">${escapeHtml(tokens[idx].content)}</code>`
  rules.fence = (tokens, idx) => {
    const token = tokens[idx]
    const language = token.info.trim().split(/\s+/)[0]
    const cls = language ? `md-code language-${escapeHtml(language)}` : 'md-code'
    return `<pre class="md-code-block"><code class="${cls}">${escapeHtml(token.content)}</code></pre>\n`
  }
  rules.table_open = (tokens, idx, options, _env, self) => `<div class="md-table-wrap">${self.renderToken(tokens, idx, options)}`
  rules.table_close = (tokens, idx, options, _env, self) => `${self.renderToken(tokens, idx, options)}</div>\n`
  return md
}

let renderer: MarkdownIt | null = null

export function renderMarkdown(text: string): string {
  renderer ??= createRenderer()
  return renderer.render(stripGuideHeader(text))
}
