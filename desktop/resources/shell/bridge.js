// The page's end of the bridge to the desktop program, injected into the top frame of every
// window before the page's scripts. Called with the window's label and key; defines
// window.__KELVO_SHELL__. Calls go out as the key followed by JSON text on the "kelvo"
// message handler; the key stays in this closure, so frames the page holds cannot call.
// Replies and batches of events come back in order through _settle, _emitMany and _emitText,
// each carrying JSON text. _emitText carries a run of one topic's payloads, which a listener
// that asked for text (listen(topic, handler, { text: true })) gets as it is, unparsed.
// A held page (a window made ahead of its use) loads but does not begin: `started` settles
// only once the program hands the window over and calls _start, and calls made before then
// wait for it, so nothing of the page reaches the program early.
(function (label, key, held) {
  'use strict'
  const channel = window.webkit.messageHandlers.kelvo
  const pending = new Map()
  const listeners = new Map()
  let nextId = 1
  let start = null
  const started = held ? new Promise((resolve) => (start = resolve)) : Promise.resolve()

  // JSON.stringify writes half a character (a lone surrogate, as cutting a text by UTF-16
  // index leaves it) as an escape \ud800 to \udfff, which names no character, so the
  // program could not read the call: each becomes U+FFFD. Whole characters are written
  // as they are, never escaped; an escape is one only after an odd run of backslashes.
  function wellFormedJson(value) {
    const text = JSON.stringify(value)
    if (!text.includes('\\ud')) return text
    return text.replace(/(\\+)(ud[89a-f][0-9a-f]{2})/g, (escape, backslashes) =>
      backslashes.length % 2 === 1 ? backslashes + 'ufffd' : escape,
    )
  }

  async function call(kind, name, args) {
    if (start) await started
    return new Promise((resolve, reject) => {
      const id = nextId++
      pending.set(id, { resolve, reject })
      // The program reads the id first, so that it can refuse a call it cannot read.
      const message = { id, kind, name }
      if (args !== undefined) message.args = args
      try {
        channel.postMessage(key + wellFormedJson(message))
      } catch (error) {
        pending.delete(id)
        reject(String(error))
      }
    })
  }

  async function listen(topic, handler, options) {
    if (typeof handler !== 'function') throw 'listen needs a handler function'
    const entry = { handler, text: options?.text === true }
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

  function readEvents(text) {
    try {
      return JSON.parse(text)
    } catch (error) {
      console.error('[KelvoShell] the desktop program sent unreadable events', error)
      return []
    }
  }

  function handOn(topic, entry, value) {
    try {
      entry.handler(value)
    } catch (error) {
      console.error('[KelvoShell] event handler failed on ' + topic, error)
    }
  }

  // A listener that takes text gets an event of a topic sent one by one as a list of one.
  function emitMany(text) {
    for (const [topic, payload] of readEvents(text)) {
      const entries = listeners.get(topic)
      if (!entries) continue
      for (const entry of [...entries]) handOn(topic, entry, entry.text ? JSON.stringify([payload]) : payload)
    }
  }

  // The text is parsed only for listeners that take events one by one.
  function emitText(topic, text) {
    const entries = [...(listeners.get(topic) ?? [])]
    const parsed = entries.filter((entry) => !entry.text)
    for (const entry of entries) if (entry.text) handOn(topic, entry, text)
    if (parsed.length === 0) return
    for (const payload of readEvents(text)) for (const entry of parsed) handOn(topic, entry, payload)
  }

  const shell = Object.freeze({
    metadata: Object.freeze({ currentWindow: Object.freeze({ label }) }),
    invoke: (cmd, args) => call('invoke', cmd, args),
    plugin: (operation, args) => call('plugin', operation, args),
    listen,
    started,
    _start: () => {
      start?.()
      start = null
    },
    _settle: settle,
    _emitMany: emitMany,
    _emitText: emitText,
  })
  Object.defineProperty(window, '__KELVO_SHELL__', { value: shell, writable: false, configurable: false, enumerable: false })
})
