// Client order ids: the signed-in user name, "|" and epoch milliseconds. The milliseconds
// rise strictly within a page, so two sends in one millisecond (a double click on Join, two
// tickets) never share an id that the order store, the alerts and the audit key by.
let lastMillis = 0

export function nextClientOrderId(username: string, now: number = Date.now()): string {
  lastMillis = now > lastMillis ? now : lastMillis + 1
  return `${username}|${lastMillis}`
}
