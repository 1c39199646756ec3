// The pages' module of pending records holds only what the generated module still takes
// from it: once the program describes a record, its hand-written shape must go.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'

const shared = join(__dirname, '../../../src/shared')
const read = (name: string) => readFileSync(join(shared, name), 'utf8')

const importedNames = (generated: string) => {
  const list = /import type \{([^}]*)\} from '\.\/pendingRecords'/.exec(generated)?.[1] ?? ''
  return list.split(',').map((name) => name.trim()).filter(Boolean).sort()
}

// Names of the pending module's own that only its records use.
const parts = ['LoginStartupStage']

describe('pending records', () => {
  it('declares exactly the records the generated module takes from it', () => {
    const declared = [...read('pendingRecords.ts').matchAll(/^export (?:interface|type) (\w+)/gm)].map((m) => m[1])
    expect(declared.filter((name) => !parts.includes(name)).sort()).toEqual(importedNames(read('events.generated.ts')))
  })
})
