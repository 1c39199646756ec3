/** The success envelope of every command: its member "result". */
export interface ApiResult<T = unknown> {
  result: T
}
