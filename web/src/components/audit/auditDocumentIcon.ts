// The audit trail's icon, a document with a magnifier over its corner, drawn like the
// kit's outline icons (512-unit box, 32-unit strokes in the current colour).
import { defineComponent, h } from 'vue'

const stroke = { fill: 'none', stroke: 'currentColor', 'stroke-width': '32', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' }

export default defineComponent({
  name: 'AuditDocumentIcon',
  render: () =>
    h('svg', { xmlns: 'http://www.w3.org/2000/svg', viewBox: '0 0 512 512' }, [
      h('path', { d: 'M400 232V144L304 48H128a48 48 0 0 0-48 48v320a48 48 0 0 0 48 48h112', ...stroke }),
      h('path', { d: 'M296 56v72a24 24 0 0 0 24 24h72', ...stroke }),
      h('path', { d: 'M144 176h96M144 256h128M144 336h64', ...stroke }),
      h('circle', { cx: '352', cy: '360', r: '72', ...stroke }),
      h('path', { d: 'M404 412l60 60', ...stroke }),
    ]),
})
