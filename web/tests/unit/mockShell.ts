// The mock shell every unit test runs against; tests/unit/setup.ts installs it before each
// test file, and tests script it through this module.
import { createMockShell } from '@/shell/mock'

export const mockShell = createMockShell()

/** The calls of `cmd` from now on, each answered or refused when the test says, in any order. */
export function heldCalls(cmd: string) {
  const pending: { args: any; resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = []
  mockShell.handle(cmd, (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })))
  return pending
}
