#!/usr/bin/env node
// Checks that the English and Chinese catalogues hold the same keys with the same
// placeholders, that every text is plain (no characters the catalogue library would read
// as syntax, no pictographs: the desktop has no emoji font, so icons come from the pages'
// icon set), and that the catalogue has the size and placeholder names the pages rely on.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const EXPECTED_KEYS = 1114
const EXPECTED_PLACEHOLDERS = [
  'action', 'attempt', 'client_order_id', 'code', 'contract', 'count', 'detail', 'dto', 'env', 'field', 'hedge_flag',
  'expected', 'instrument', 'limit', 'min', 'mode', 'name', 'names', 'open_close', 'order_type', 'path', 'percent', 'port', 'presented',
  'reference', 'seconds', 'server', 'status', 'streak', 'subject', 'symbol', 'theme', 'trader_account', 'user_id', 'username', 'value', 'version', 'window_id',
  'worker', 'workspaceId',
  'app', 'avg', 'cpu', 'emitToFe', 'last', 'max', 'system', 'total', 'used',
  'from', 'reason', 'tick', 'to',
]

/** Flattens a catalogue into dotted keys; reports values that are neither groups nor texts. */
export function flatten(tree, prefix = '', out = new Map(), problems = []) {
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name
    if (typeof value === 'string') out.set(key, value)
    else if (value && typeof value === 'object' && !Array.isArray(value)) flatten(value, key, out, problems)
    else problems.push(`${key}: neither a text nor a group`)
  }
  return { texts: out, problems }
}

const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g

export function placeholdersOf(text) {
  return [...new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]))].sort()
}

/** Characters the message compiler treats as syntax once the named placeholders are removed. */
export function syntaxLeftOver(text) {
  const rest = text.replace(PLACEHOLDER, '')
  return /[{}@$|]/.test(rest)
}

export function checkCatalogues(catalogues) {
  const problems = []
  const flat = {}
  for (const [lang, tree] of Object.entries(catalogues)) {
    const { texts, problems: shape } = flatten(tree)
    flat[lang] = texts
    problems.push(...shape.map((p) => `${lang}: ${p}`))
    if (texts.size !== EXPECTED_KEYS) problems.push(`${lang}: ${texts.size} keys, expected ${EXPECTED_KEYS}`)
    for (const [key, text] of texts) {
      if (text.trim() === '') problems.push(`${lang}: ${key} is empty`)
      if (syntaxLeftOver(text)) problems.push(`${lang}: ${key} holds a syntax character outside a placeholder`)
      if (/\p{Extended_Pictographic}/u.test(text)) problems.push(`${lang}: ${key} holds a pictograph`)
    }
  }
  const [first, ...others] = Object.keys(flat)
  for (const other of others) {
    for (const key of flat[first].keys()) if (!flat[other].has(key)) problems.push(`${other}: missing ${key}`)
    for (const key of flat[other].keys()) if (!flat[first].has(key)) problems.push(`${first}: missing ${key}`)
    for (const [key, text] of flat[first]) {
      const theirs = flat[other].get(key)
      if (theirs === undefined) continue
      const a = placeholdersOf(text).join(','), b = placeholdersOf(theirs).join(',')
      if (a !== b) problems.push(`${key}: placeholders ${first} [${a}] but ${other} [${b}]`)
    }
  }
  const used = new Set([...flat[first].values()].flatMap(placeholdersOf))
  const expected = new Set(EXPECTED_PLACEHOLDERS)
  for (const name of used) if (!expected.has(name)) problems.push(`unexpected placeholder {${name}}`)
  for (const name of expected) if (!used.has(name)) problems.push(`placeholder {${name}} is never used`)
  return problems
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = join(dirname(fileURLToPath(import.meta.url)), '..', 'locales')
  const read = (lang) => JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8'))
  const problems = checkCatalogues({ en: read('en'), zh: read('zh') })
  for (const p of problems) console.error(`locale check: ${p}`)
  if (problems.length) process.exit(1)
  console.log(`locale check: en and zh agree (${EXPECTED_KEYS} keys)`)
}
