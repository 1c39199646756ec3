import * as commands from '@/shared/events.generated'
import type { LoginRequest } from '@/shared/events.generated'
import { quiet } from './call'

export const login = (request: LoginRequest) => commands.login(request, quiet)
export const logout = () => commands.logout()
export const getSession = () => commands.getSession()
export const getLoginPreferences = (username?: string) => commands.getLoginPreferences(username, quiet)
export const getTradeWsStatus = () => commands.getTradeWsStatus(quiet)
