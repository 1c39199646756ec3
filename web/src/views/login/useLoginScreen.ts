// The login screen's state and rules: remembered users with their preferences (only the
// latest reply applies), the required-field checks, and the sign-in with its progress.
// Where the keyboard goes after a check or a refusal is the view's: it is told which field.
import { computed, reactive, ref, watch } from 'vue'
import type { Unlisten } from '@/shell'
import { getLoginPreferences } from '@/api/session'
import type { ApiError, LoginStartupStatus } from '@/api/types'
import { listenAppEvent } from '@/events/appEvents'
import { localizeApiError } from '@/errors/localizeApiError'
import { t } from '@/i18n'
import { useAuthStore } from '@/stores/auth'
import { useModeStore } from '@/stores/mode'
import { reportsProgress } from './loginStage'

export type LoginField = 'username' | 'password'

/**
 * What a field or the form has to say, kept as its cause and put into words when shown, so
 * that it follows a change of language: a missing field, or a refused sign-in as it came.
 */
type Problem = { missing: LoginField } | { refused: unknown } | null

function wording(problem: Problem): string {
  if (!problem) return ''
  if ('missing' in problem) return t('common.fieldRequired', { field: t(problem.missing) })
  return problem.refused ? localizeApiError(problem.refused as ApiError | string).content : t('invalidCredentials')
}

export interface LoginScreenOptions {
  /** Puts the keyboard into a field: the first missing one, or the password after a refusal. */
  focusField?: (field: LoginField) => void
}

export function useLoginScreen(options: LoginScreenOptions = {}) {
  const auth = useAuthStore()
  const mode = useModeStore()

  const form = reactive({ username: '', password: '', remember: false })
  const rememberedUsers = ref<string[]>([])
  const problems = reactive<Record<LoginField | 'form', Problem>>({ username: null, password: null, form: null })
  const errors = computed(() => ({
    username: wording(problems.username),
    password: wording(problems.password),
    form: wording(problems.form),
  }))
  const loggingIn = ref(false)
  const startupStatus = ref<LoginStartupStatus | null>(null)
  const preferencesLoading = ref(false)
  let skipMarker: string | null = null
  let requestNumber = 0
  let stopProgress: Unlisten | null = null

  async function loadPreferences(username?: string): Promise<void> {
    const mine = ++requestNumber
    preferencesLoading.value = true
    try {
      const reply = await getLoginPreferences(username)
      if (mine !== requestNumber) return
      rememberedUsers.value = reply.recent_usernames ?? []
      skipMarker = reply.username?.trim() || null
      form.username = reply.username ?? ''
      form.password = reply.password ?? ''
      form.remember = !!reply.remember_credentials
    } finally {
      if (mine === requestNumber) preferencesLoading.value = false
    }
  }

  watch(
    () => form.username,
    (next, previous) => {
      const now = next.trim()
      if (preferencesLoading.value || now === previous.trim()) return
      if (now === skipMarker) {
        skipMarker = null
        return
      }
      if (!rememberedUsers.value.includes(now)) {
        form.password = ''
        form.remember = false
        return
      }
      loadPreferences(now).catch((error) => console.error('[LoginView] failed to load remembered credentials for username', error))
    },
  )

  // A field's error disappears once the field holds something.
  watch(() => form.username, (value) => value.trim() && (problems.username = null), { flush: 'sync' })
  watch(() => form.password, (value) => value.trim() && (problems.password = null), { flush: 'sync' })

  function typed(field: LoginField): void {
    problems[field] = null
    problems.form = null
  }

  async function chooseRememberedUser(username: string): Promise<void> {
    problems.username = null
    problems.form = null
    await loadPreferences(username).catch((error) => console.error('[LoginView] failed to select remembered username', error))
  }

  function stopListening(): void {
    stopProgress?.()
    stopProgress = null
  }

  function requiredChecksPass(): boolean {
    const missing = (field: LoginField): Problem => (form[field].trim() ? null : { missing: field })
    problems.username = missing('username')
    problems.password = missing('password')
    const firstMissing = problems.username ? 'username' : problems.password ? 'password' : null
    if (firstMissing) options.focusField?.(firstMissing)
    return !firstMissing
  }

  async function submit(): Promise<void> {
    if (loggingIn.value) return
    loggingIn.value = true
    problems.form = null
    try {
      if (!requiredChecksPass()) return
      if (reportsProgress(mode.modeId)) {
        stopListening()
        startupStatus.value = null
        // Listen before the request goes out, so the first status cannot be missed.
        stopProgress = await listenAppEvent<{ kind: string; status?: LoginStartupStatus }>('frontend:auth:login-startup', (event) => {
          if (event?.kind === 'login-startup-status-update' && event.status) startupStatus.value = event.status
        })
      }
      await auth.login({ username: form.username, password: form.password, remember_credentials: form.remember })
    } catch (failure) {
      problems.form = { refused: failure }
      options.focusField?.('password')
    } finally {
      stopListening()
      loggingIn.value = false
      startupStatus.value = null
    }
  }

  const hasRememberedUsers = computed(() => rememberedUsers.value.length > 0)

  return {
    form,
    errors,
    rememberedUsers,
    hasRememberedUsers,
    loggingIn,
    startupStatus,
    preferencesLoading,
    loadPreferences,
    chooseRememberedUser,
    typed,
    submit,
    dispose: stopListening,
  }
}
