// The option chain on a page of its own, over whatever bridge the test supplies (in the
// browser suite: commands relayed to a real vk-cmdhost). Not part of the shipped pages.
import { installShell } from '@/shell'
import { nativeShell } from '@/shell/native'
import OptionChainPanel from '@/components/options/OptionChainPanel.vue'
import { mountBenchPanel } from './benchPanel'

installShell(nativeShell(window.__KELVO_SHELL__!))
mountBenchPanel(OptionChainPanel, { panelId: 'chain', component: 'options', layoutKey: 'dashboard', width: 1400, height: 800 })
Object.assign(window, { optionChainPage: true })
