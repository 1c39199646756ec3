// The page's end of the bridge to the desktop program, injected into every window before
// the page's scripts. Called with the window's label; defines window.__KELVO_SHELL__.
// Calls go out as JSON strings on the "kelvo" message handler; replies and batches of
// events come back in order through _settle and _emitMany, each carrying JSON text.
(function (label) {
  'use strict'
  const channel = window.webkit.messageHandlers.kelvo
  const pending = new Map()
  const listeners = new Map()
  let nextId = 1

  function call(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++
      pending.set(id, { resolve, reject })
      const message = { id, kind, name }
      if (args !== undefined) message.args = args
      try {
        channel.postMessage(JSON.stringify(message))
      } catch (error) {
        pending.delete(id)
        reject(String(error))
      }
    })
  }

  async function listen(topic, handler) {
    if (typeof handler !== 'function') throw 'listen needs a handler function'
    const entry = { handler }
    let entries = listeners.get(topic)
    if (!entries) listeners.set(topic, (entries = new Set()))
    entries.add(entry)
    try {
      await call('plugin', 'event:listen', { topic })
    } catch (error) {
      entries.delete(entry)
      throw error
    }
    return () => {
      if (!entries.delete(entry)) return
      call('plugin', 'event:unlisten', { topic }).catch(() => {})
    }
  }

  function settle(id, ok, text) {
    const call = pending.get(id)
    if (!call) return
    pending.delete(id)
    let value
    try {
      value = JSON.parse(text)
    } catch (error) {
      call.reject('the desktop program sent an unreadable reply')
      return
    }
    if (ok) call.resolve(value)
    else call.reject(value)
  }

  function emitMany(text) {
    let events
    try {
      events = JSON.parse(text)
    } catch (error) {
      console.error('[KelvoShell] the desktop program sent unreadable events', error)
      return
    }
    for (const [topic, payload] of events) {
      const entries = listeners.get(topic)
      if (!entries) continue
      for (const entry of [...entries]) {
        try {
          entry.handler(payload)
        } catch (error) {
          console.error('[KelvoShell] event handler failed on ' + topic, error)
        }
      }
    }
  }

  const shell = Object.freeze({
    metadata: Object.freeze({ currentWindow: Object.freeze({ label }) }),
    invoke: (cmd, args) => call('invoke', cmd, args),
    plugin: (operation, args) => call('plugin', operation, args),
    listen,
    _settle: settle,
    _emitMany: emitMany,
  })
  Object.defineProperty(window, '__KELVO_SHELL__', { value: shell, writable: false, configurable: false, enumerable: false })
})
