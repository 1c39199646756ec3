import type { Plugin } from 'vite'

const wide = /(\\*)([^\x00-\x7f])/g

/**
 * Writes every character above ASCII in a script as a `\uXXXX` escape, one per UTF-16 unit
 * (a character beyond the basic plane becomes its escaped surrogate pair, which strings and
 * regular expressions, with or without the `u` flag, read as that character). A character
 * escaped by a lone backslash stands for itself, so that backslash goes.
 */
export function escapeNonAscii(code: string): string {
  return code.replace(wide, (_match, backslashes: string, unit: string) => {
    const kept = backslashes.length % 2 === 1 ? backslashes.slice(1) : backslashes
    return kept + '\\u' + unit.charCodeAt(0).toString(16).padStart(4, '0')
  })
}

/**
 * Keeps the built scripts pure ASCII. A page engine holds a script whose characters all fit
 * in one byte as a one-byte string, which it decodes and parses faster than the two-byte
 * string that a single wider character (here the Chinese texts and date patterns) turns the
 * whole script into. esbuild, told to write ASCII (vite.config.ts), escapes strings, names
 * and templates but copies regular-expression literals as written; this escapes those too.
 */
export function asciiOnlyChunks(): Plugin {
  return {
    name: 'ascii-only-chunks',
    apply: 'build',
    enforce: 'post',
    renderChunk(code) {
      return /[^\x00-\x7f]/.test(code) ? { code: escapeNonAscii(code), map: null } : null
    },
  }
}
