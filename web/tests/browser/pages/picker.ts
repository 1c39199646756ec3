// The instrument pickers on a page of their own, over whatever bridge the test supplies (in
// the browser suite: commands relayed to a real vk-cmdhost). Not part of the shipped pages.
// window.pickerPage.setLook(theme, language) switches the look without any command.
import { createApp, defineComponent, h, ref, watchEffect } from 'vue'
import { createPinia } from 'pinia'
import { darkTheme, NConfigProvider, useThemeVars } from 'naive-ui'
import { installShell } from '@/shell'
import { nativeShell } from '@/shell/native'
import { i18n, setCatalogueLanguage, type Language } from '@/i18n'
import { appThemeOverrides, applyDocumentLanguage } from '@/styles/themeLook'
import { installDesignTokens } from '@/styles/uiScale'
import { useModeStore } from '@/stores/mode'
import InstrumentSelect from '@/components/instruments/InstrumentSelect.vue'
import OptionInstrumentSelect from '@/components/instruments/OptionInstrumentSelect.vue'

installShell(nativeShell(window.__KELVO_SHELL__!))
installDesignTokens()

const dark = ref(false)
const language = ref<Language>('en')
const single = ref<string | number | null>(null)
const several = ref<(string | number)[]>([])
const option = ref<string | number | null>(null)

const Pickers = defineComponent(() => {
  const vars = useThemeVars()
  watchEffect(() => {
    document.body.style.background = vars.value.bodyColor
    document.body.style.color = vars.value.textColor2
  })
  const labelled = (id: string, picker: ReturnType<typeof h>) => h('div', { id, class: 'picker-row' }, [picker])
  return () =>
    h('div', { style: 'display:flex;gap:24px;padding:16px' }, [
      labelled('single', h(InstrumentSelect, { value: single.value, 'onUpdate:value': (v: any) => (single.value = v) })),
      labelled('several', h(InstrumentSelect, { multiple: true, value: several.value, 'onUpdate:value': (v: any) => (several.value = v) })),
      labelled('option', h(OptionInstrumentSelect, { value: option.value, 'onUpdate:value': (v: any) => (option.value = v) })),
    ])
})

const Page = defineComponent(() => () =>
  h(NConfigProvider, { theme: dark.value ? darkTheme : null, themeOverrides: appThemeOverrides(dark.value, language.value) }, () => h(Pickers)),
)

const pinia = createPinia()
createApp(Page).use(pinia).use(i18n).mount('#app')
void useModeStore(pinia).load()

Object.assign(window, {
  pickerPage: {
    setLook(theme: 'light' | 'dark', lang: Language) {
      dark.value = theme === 'dark'
      language.value = lang
      setCatalogueLanguage(lang)
      applyDocumentLanguage(lang)
    },
    values: () => ({ single: single.value, several: several.value, option: option.value }),
  },
})
