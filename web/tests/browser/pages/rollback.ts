// The Recovery card on a page of its own, over whatever bridge the test supplies (in the
// browser suite: commands relayed to a real vk-cmdhost fetching from the release server).
// Not part of the shipped pages. window.rollbackPage.setLook(theme, language) switches the
// look without any command.
import { createApp, defineComponent, h, ref, watchEffect } from 'vue'
import { createPinia } from 'pinia'
import { darkTheme, NConfigProvider, NDialogProvider, NNotificationProvider, useThemeVars } from 'naive-ui'
import { installShell } from '@/shell'
import { nativeShell } from '@/shell/native'
import { i18n, setCatalogueLanguage, type Language } from '@/i18n'
import { appThemeOverrides, applyDocumentLanguage } from '@/styles/themeLook'
import { installDesignTokens } from '@/styles/uiScale'
import RollbackSettingsCard from '@/components/settings/RollbackSettingsCard.vue'

installShell(nativeShell(window.__KELVO_SHELL__!))
installDesignTokens()

const dark = ref(false)
const language = ref<Language>('en')

const Screen = defineComponent(() => {
  const vars = useThemeVars()
  watchEffect(() => {
    document.body.style.background = vars.value.bodyColor
    document.body.style.color = vars.value.textColor2
  })
  return () => h('div', { style: 'max-width:480px;padding:16px' }, [h(RollbackSettingsCard)])
})

const Page = defineComponent(() => () =>
  h(NConfigProvider, { theme: dark.value ? darkTheme : null, themeOverrides: appThemeOverrides(dark.value, language.value) }, () =>
    h(NNotificationProvider, null, () => h(NDialogProvider, null, () => h(Screen))),
  ),
)

createApp(Page).use(createPinia()).use(i18n).mount('#app')

Object.assign(window, {
  rollbackPage: {
    setLook(theme: 'light' | 'dark', lang: Language) {
      dark.value = theme === 'dark'
      language.value = lang
      setCatalogueLanguage(lang)
      applyDocumentLanguage(lang)
    },
  },
})
