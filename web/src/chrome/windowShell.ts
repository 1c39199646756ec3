// Hands the window's shell state to the views inside the window root.
import { inject, provide, type InjectionKey } from 'vue'
import type { ShellState } from './shellState'

const SHELL: InjectionKey<ShellState> = Symbol('window-shell')

export const provideWindowShell = (shell: ShellState) => provide(SHELL, shell)
export const useWindowShell = (): ShellState | undefined => inject(SHELL, undefined)
