#!/usr/bin/env node
// Fails when a component shows a text that does not come from the message catalogue: words
// written into a template, into an attribute the user sees (placeholder, title, label…), or
// as a sentence in component code. Symbols and numbers may stay literal; a catalogue key
// (the first argument of t/$t) is of course not a visible text.
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { babelParse, parse, walk } from 'vue/compiler-sfc'

/** Attributes whose value the user reads (or hears, for the accessible names). */
const VISIBLE_ATTRIBUTES = new Set([
  'placeholder', 'title', 'label', 'aria-label', 'alt', 'tab', 'content', 'description',
  'positive-text', 'negative-text', 'header-name', 'tooltip', 'feedback',
])

/** Single words that read the same in every language the pages offer. */
export const ALLOWED_WORDS = new Set([
  's', // the seconds symbol after a duration field
])

const ELEMENT = 1
const TEXT = 2
const INTERPOLATION = 5
const ATTRIBUTE = 6
const DIRECTIVE = 7

const hasLetter = (text) => /\p{L}/u.test(text)
const allowed = (text) => !hasLetter(text) || ALLOWED_WORDS.has(text.trim())

/**
 * A literal in code reads as a text for people: words with spaces, a capitalised word, or
 * non-Latin letters; a style value such as "color-mix(in srgb, …" does not.
 */
const readsAsProse = (text) =>
  !/^[a-z-]+\(/.test(text) &&
  (/\p{L}\s+\p{L}/u.test(text) || /^\p{Lu}\p{Ll}/u.test(text.trim()) || /[^\p{Script=Latin}\P{L}]/u.test(text))

/** Look-ups by key: the catalogue (t, $t) and the grid kit's own published tables (gridText). */
const lookupName = (node) =>
  node.type === 'CallExpression' && node.callee.type === 'Identifier' && ['t', '$t', 'gridText'].includes(node.callee.name)
    ? node.callee.name
    : null

/** A literal compared with a value (a key name, a status word) is read by the code, not shown. */
const isComparison = (node) =>
  (node.type === 'BinaryExpression' && ['===', '!==', '==', '!='].includes(node.operator)) || node.type === 'SwitchCase'

/** Calls whose texts are for developers: console output, thrown errors, log prefixes. */
function isDeveloperText(node) {
  if (node.type === 'NewExpression') return node.callee.type === 'Identifier' && /Error$/.test(node.callee.name)
  if (node.type !== 'CallExpression') return false
  const callee = node.callee
  return callee.type === 'MemberExpression' && callee.object.type === 'Identifier' && callee.object.name === 'console'
}

/** The string literals of a parsed program or expression that a user could read. */
function literalTexts(ast, keep) {
  const found = []
  walk(ast, {
    enter(node, parent) {
      if (isDeveloperText(node) || isComparison(node)) return this.skip()
      if (node.type === 'ImportDeclaration' || node.type === 'TSLiteralType' || node.type === 'ExportAllDeclaration') return this.skip()
      const lookup = lookupName(node)
      if (lookup) {
        // The key is not a text; a default message after a catalogue key would be one. The
        // grid kit's English fallback is that kit's own table entry.
        if (lookup !== 'gridText') for (const arg of node.arguments.slice(1)) found.push(...literalTexts(arg, keep))
        return this.skip()
      }
      if (node.type === 'StringLiteral' && keep(node.value, parent)) found.push(node.value)
      if (node.type === 'TemplateLiteral') for (const q of node.quasis) if (keep(q.value.cooked, parent)) found.push(q.value.cooked)
    },
  })
  return found
}

const expressionTexts = (source, keep) => literalTexts(babelParse(`(${source})`, { plugins: ['typescript'] }), keep)

function templateProblems(node, report) {
  if (node.type === TEXT && !allowed(node.content)) report(node.content.trim())
  if (node.type === INTERPOLATION) for (const text of expressionTexts(node.content.content, hasLetter)) if (!allowed(text)) report(text)
  if (node.type === ELEMENT) {
    for (const prop of node.props) {
      if (prop.type === ATTRIBUTE && VISIBLE_ATTRIBUTES.has(prop.name) && prop.value && !allowed(prop.value.content)) {
        report(`${prop.name}="${prop.value.content}"`)
      }
      const bound = prop.type === DIRECTIVE && prop.name === 'bind' && prop.arg?.content
      if (bound && VISIBLE_ATTRIBUTES.has(bound.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)) && prop.exp) {
        for (const text of expressionTexts(prop.exp.content, hasLetter)) if (!allowed(text)) report(`:${bound}="${text}"`)
      }
    }
  }
  for (const child of node.children ?? []) templateProblems(child, report)
}

/** Problems of one single-file component, as "file: text" lines. */
export function checkComponent(source, file) {
  const problems = []
  const report = (text) => problems.push(`${file}: "${text}" is not from the catalogue`)
  const { descriptor, errors } = parse(source, { filename: file })
  if (errors.length) return [`${file}: ${errors[0].message}`]
  if (descriptor.template?.ast) templateProblems(descriptor.template.ast, report)
  for (const block of [descriptor.script, descriptor.scriptSetup]) {
    if (!block) continue
    const ast = babelParse(block.content, { sourceType: 'module', plugins: ['typescript'] })
    for (const text of literalTexts(ast, readsAsProse)) report(text)
  }
  return problems
}

function componentsUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return componentsUnder(path)
    return name.endsWith('.vue') ? [path] : []
  })
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = join(dirname(fileURLToPath(import.meta.url)), '..')
  const files = componentsUnder(join(root, 'src'))
  const problems = files.flatMap((path) => checkComponent(readFileSync(path, 'utf8'), relative(root, path)))
  for (const p of problems) console.error(`visible text check: ${p}`)
  if (problems.length) process.exit(1)
  console.log(`visible text check: ${files.length} components take every text from the catalogue`)
}
