// The production build of the pages, as the program embeds it, made into a folder of its own.
// The browser run builds the whole site once (globalSetup.ts) for all its files: a build per
// file kept several cores busy for minutes on a loaded machine.
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { build, type Rollup } from 'vite'

export const webRoot = resolve(__dirname, '../..')

export interface PagesBuild {
  outDir: string
  /** Every source module with code in the build. */
  modules: string[]
}

declare module 'vitest' {
  export interface ProvidedContext {
    builtSite: PagesBuild
  }
}

export const outputsOf = (result: Awaited<ReturnType<typeof build>>): Rollup.RollupOutput[] =>
  Array.isArray(result) ? result : 'output' in result ? [result] : []

/**
 * Vite makes a development build whenever NODE_ENV says anything but production, and the
 * test runner sets it to "test": the build under test must be the one the program embeds.
 */
async function asProduction<T>(work: () => Promise<T>): Promise<T> {
  const before = process.env.NODE_ENV
  process.env.NODE_ENV = 'production'
  try {
    return await work()
  } finally {
    process.env.NODE_ENV = before
  }
}

/** Builds the site, or with `testPage` (a path under web/) that page alone, into a new folder. */
export async function buildPages(testPage?: string): Promise<PagesBuild> {
  const outDir = mkdtempSync(join(tmpdir(), 'vk-pages-'))
  const input = testPage ? { rollupOptions: { input: { page: join(webRoot, testPage) } } } : {}
  const result = await asProduction(() =>
    build({ root: webRoot, logLevel: 'error', build: { outDir, emptyOutDir: true, ...input } }),
  )
  // A module whose code was shaken out entirely is listed with nothing rendered.
  const modules = outputsOf(result).flatMap((o) =>
    o.output.flatMap((file) =>
      'modules' in file ? Object.entries(file.modules).filter(([, m]) => m.renderedLength > 0).map(([id]) => id) : [],
    ),
  )
  return { outDir, modules }
}
