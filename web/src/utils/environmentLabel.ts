import type { AppEnv } from '@/api/types'

/** The catalogue key that names an environment on screen. */
export const environmentLabelKey = (env: AppEnv): string =>
  env === 'demo' ? 'brokerConnections.environmentDemo' : 'brokerConnections.environmentProduction'
