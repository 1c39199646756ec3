// The mock shell every unit test runs against; tests/unit/setup.ts installs it before each
// test file, and tests script it through this module.
import { createMockShell } from '@/shell/mock'

export const mockShell = createMockShell()
