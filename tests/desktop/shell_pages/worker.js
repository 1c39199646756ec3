// A module worker: it imports its helper, which only a module worker can do.
import { double } from './worker-helper.js'

self.addEventListener('message', (event) => self.postMessage({ doubled: double(event.data) }))
