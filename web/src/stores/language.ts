import { defineStore } from 'pinia'
import { computed, readonly, ref, watch } from 'vue'
import { dateEnUS, dateZhCN, enUS, zhCN } from 'naive-ui'
import { changeLanguage } from '@/api/general'
import { setCatalogueLanguage, type Language } from '@/i18n'
import { openChannel } from './channels'
import { injectedSettings } from './appSettings'
import { applyOptimistically, postedRefValue } from './optimistic'

export const useLanguageStore = defineStore('language', () => {
  // Read at first use, after the start-up refresh, so a reloaded window starts in the language
  // that is current now rather than the one its injected settings were created with.
  const selectedLang = ref<Language>(injectedSettings().language === 'zh' ? 'zh' : 'en')
  watch(selectedLang, (lang) => setCatalogueLanguage(lang), { immediate: true })

  const options = computed(() => [
    { key: 'en' as const, labelKey: 'lang.en' },
    { key: 'zh' as const, labelKey: 'lang.zh' },
  ])
  const naiveLocale = computed(() => (selectedLang.value === 'zh' ? zhCN : enUS))
  const naiveDateLocale = computed(() => (selectedLang.value === 'zh' ? dateZhCN : dateEnUS))

  const channel = openChannel<Language>('language', (lang) => {
    if (lang !== selectedLang.value) selectedLang.value = lang
  })

  function setLang(lang: Language): void {
    if (lang === selectedLang.value) return
    applyOptimistically(postedRefValue(selectedLang, channel), lang, () => changeLanguage(lang)).catch(() => undefined)
  }

  return { selectedLang: readonly(selectedLang), options, naiveLocale, naiveDateLocale, setLang }
})
