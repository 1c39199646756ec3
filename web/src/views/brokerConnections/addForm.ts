// The add form of the broker-connection screen: its start values, the demo endpoint offered
// for a CQG demo connection, the port as typed, and the create request it sends.
import type { AppEnvironment, BrokerConnectionCreateRequest, OstrelKind } from '@/api/types'

/** The broker's public demo WebAPI host. */
export const DEMO_API_HOST = 'demoapi.cqg.com'
export const DEFAULT_API_PORT = 443
const LARGEST_PORT = 65535

export const ADAPTER_KINDS: readonly OstrelKind[] = ['cqg']
export const ENVIRONMENTS: readonly AppEnvironment[] = ['production', 'demo']

export interface AddForm {
  adapterKind: OstrelKind
  displayName: string
  brokerUsername: string
  brokerPassword: string
  apiHost: string
  /** The port as typed; read by `parsePortText`. */
  apiPortText: string
  environment: AppEnvironment
}

export const freshAddForm = (): AddForm => ({
  adapterKind: 'cqg',
  displayName: '',
  brokerUsername: '',
  brokerPassword: '',
  apiHost: DEMO_API_HOST,
  apiPortText: String(DEFAULT_API_PORT),
  environment: 'demo',
})

/** Host and port are asked for only where the adapter takes one endpoint. */
export const showsEndpointInputs = (form: AddForm): boolean => form.adapterKind === 'cqg'

const isCqgDemo = (form: AddForm) => form.adapterKind === 'cqg' && form.environment === 'demo'

/** After a change of adapter or environment: a CQG demo connection gets the demo endpoint where none is typed. */
export function offerDemoEndpoint(form: AddForm): void {
  if (!isCqgDemo(form)) return
  if (form.apiHost === '') form.apiHost = DEMO_API_HOST
  if (parsePortText(form.apiPortText) === null) form.apiPortText = String(DEFAULT_API_PORT)
}

/** A typed port: decimal digits giving a port above 0, else no port. */
export function parsePortText(text: string): number | null {
  const trimmed = text.trim()
  if (!/^[0-9]+$/.test(trimmed)) return null
  const port = Number(trimmed)
  return port > 0 && port <= LARGEST_PORT ? port : null
}

/** The request the form sends, or none while the display name or user name is blank. */
export function createRequest(form: AddForm): BrokerConnectionCreateRequest | null {
  const displayName = form.displayName.trim()
  const brokerUsername = form.brokerUsername.trim()
  if (!displayName || !brokerUsername) return null
  const host = form.apiHost.trim()
  const port = parsePortText(form.apiPortText)
  const endpoint = host && port !== null ? { api_endpoint: { ip: host, port } } : {}
  return {
    adapter_kind: form.adapterKind,
    display_name: displayName,
    broker_username: brokerUsername,
    broker_password: form.brokerPassword,
    ...endpoint,
    environment: form.environment,
  }
}

/** After a connection was added: names and password emptied, the endpoint back to its start. */
export function resetAfterCreate(form: AddForm): void {
  form.displayName = ''
  form.brokerUsername = ''
  form.brokerPassword = ''
  const demo = isCqgDemo(form)
  form.apiHost = demo ? DEMO_API_HOST : ''
  form.apiPortText = demo ? String(DEFAULT_API_PORT) : ''
}
