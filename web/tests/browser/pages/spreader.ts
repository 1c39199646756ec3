// The Spreader Builder on a page of its own with an instrument picker beside it, over
// whatever bridge the test supplies (in the browser suite: commands relayed to a real
// vk-cmdhost). Not part of the shipped pages.
// window.spreaderPage.setLook(theme, language) switches the look without any command.
import { createApp, defineComponent, h, ref, watchEffect } from 'vue'
import { createPinia } from 'pinia'
import { darkTheme, NConfigProvider, NDialogProvider, NNotificationProvider, useNotification, useThemeVars } from 'naive-ui'
import { installShell } from '@/shell'
import { nativeShell } from '@/shell/native'
import { i18n, setCatalogueLanguage, type Language } from '@/i18n'
import { setNotifier } from '@/errors/notify'
import { appThemeOverrides, applyDocumentLanguage } from '@/styles/themeLook'
import { applyGridColourScheme } from '@/components/grid/gridLook'
import { installDesignTokens } from '@/styles/uiScale'
import { useModeStore } from '@/stores/mode'
import InstrumentSelect from '@/components/instruments/InstrumentSelect.vue'
import SpreaderBuilder from '@/components/strategy/SpreaderBuilder.vue'

installShell(nativeShell(window.__KELVO_SHELL__!))
installDesignTokens()

const dark = ref(false)
const language = ref<Language>('en')
const picked = ref<string | number | null>(null)

const Screen = defineComponent(() => {
  const vars = useThemeVars()
  const notification = useNotification()
  setNotifier((n) => notification[n.kind]({ title: n.title, content: n.content, duration: n.duration, closable: n.closable }))
  watchEffect(() => {
    document.body.style.background = vars.value.bodyColor
    document.body.style.color = vars.value.textColor2
    document.body.style.margin = '0'
  })
  return () =>
    h('div', { style: 'display:flex;flex-direction:column;height:100vh' }, [
      h('div', { id: 'picker', style: 'padding:4px 8px' }, [
        h(InstrumentSelect, { value: picked.value, 'onUpdate:value': (v: any) => (picked.value = v) }),
      ]),
      h('div', { style: 'flex:1 1 auto;min-height:0' }, [h(SpreaderBuilder)]),
    ])
})

const Page = defineComponent(() => () =>
  h(NConfigProvider, { theme: dark.value ? darkTheme : null, themeOverrides: appThemeOverrides(dark.value, language.value) }, () =>
    h(NNotificationProvider, null, () => h(NDialogProvider, null, () => h(Screen))),
  ),
)

const pinia = createPinia()
createApp(Page).use(pinia).use(i18n).mount('#app')
void useModeStore(pinia).load()

Object.assign(window, {
  spreaderPage: {
    setLook(theme: 'light' | 'dark', lang: Language) {
      dark.value = theme === 'dark'
      applyGridColourScheme(dark.value)
      language.value = lang
      setCatalogueLanguage(lang)
      applyDocumentLanguage(lang)
    },
  },
})
