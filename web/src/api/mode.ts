import { call } from './call'
import type { ModeConfig } from './types'

export const getModeManifest = () => call<ModeConfig>('get_mode_manifest')
