// Boundary records whose description arrives with the desktop service that uses them. The
// generated module (events.generated.ts) takes exactly these names from here; once the
// program describes a record, vk-typegen declares it instead and its entry here goes.

export type LoginStartupStage =
  | 'adapter_starting'
  | 'adapter_ready'
  | 'session_authenticating'
  | 'connections_connecting'
  | 'startup_settled'

export interface LoginStartupStatus {
  stage: LoginStartupStage
  adapters_starting?: number
  adapters_ready?: number
  total_saved_connections?: number
  connected_connections?: number
  waiting_connections?: number
  failed_connections?: number
  connecting_connection_names?: string[]
}

