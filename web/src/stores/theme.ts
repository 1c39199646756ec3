import { defineStore } from 'pinia'
import { computed, readonly, ref } from 'vue'
import { darkTheme } from 'naive-ui'
import { changeTheme } from '@/api/general'
import { openChannel } from './channels'
import { injectedSettings } from './appSettings'
import { applyOptimistically, postedRefValue } from './optimistic'

export type ThemeKey = 'light' | 'dark'

export const useThemeStore = defineStore('theme', () => {
  const currentThemeKey = ref<ThemeKey>(injectedSettings().theme === 'dark' ? 'dark' : 'light')
  const naiveTheme = computed(() => (currentThemeKey.value === 'dark' ? darkTheme : null))
  const isDark = computed(() => currentThemeKey.value === 'dark')

  const channel = openChannel<ThemeKey>('theme', (theme) => {
    if (theme !== currentThemeKey.value) currentThemeKey.value = theme
  })

  function setTheme(theme: ThemeKey): void {
    if (theme === currentThemeKey.value) return
    applyOptimistically(postedRefValue(currentThemeKey, channel), theme, () => changeTheme(theme)).catch(() => undefined)
  }

  const toggleTheme = () => setTheme(currentThemeKey.value === 'light' ? 'dark' : 'light')

  return { currentThemeKey: readonly(currentThemeKey), naiveTheme, isDark, setTheme, toggleTheme }
})
