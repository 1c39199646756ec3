import type { JsonValue } from './events.generated'

/** The success envelope of every command: its member "result". */
export interface ApiResult<T = unknown> {
  result: T
}

/** A value the pages own and the program keeps as it is: a layout, panel states, a log payload. */
export const asJsonValue = (value: unknown) => value as JsonValue
