// Builds the site once for the whole browser run and hands its folder to every test file.
import { rmSync } from 'node:fs'
import type { TestProject } from 'vitest/node'
import { buildPages } from './builtPages'

export default async function setup(project: TestProject) {
  const site = await buildPages()
  project.provide('builtSite', site)
  return () => rmSync(site.outDir, { recursive: true, force: true })
}
