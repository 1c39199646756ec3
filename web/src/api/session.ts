import { call, quiet } from './call'
import type { LoginPreferences, LoginRequest, UserSession } from './types'

export const login = (request: LoginRequest) => call<UserSession | null>('login', { request }, quiet)
export const logout = () => call<string>('logout')
export const getSession = () => call<UserSession | null>('get_session')
export const getLoginPreferences = (username?: string) =>
  call<LoginPreferences>('get_login_preferences', username === undefined ? {} : { username }, quiet)
