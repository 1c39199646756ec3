// Names a kit control after its label: the attribute goes on the element inside the control
// that takes focus, since the kit's outer element is not the one a screen reader announces.
import type { Directive } from 'vue'

const FOCUSABLE = 'input, [role="switch"], [tabindex="0"]'

function label(el: HTMLElement, labelId: string): void {
  const target = el.matches(FOCUSABLE) ? el : el.querySelector<HTMLElement>(FOCUSABLE)
  target?.setAttribute('aria-labelledby', labelId)
}

export const vLabelledBy: Directive<HTMLElement, string> = {
  mounted: (el, { value }) => label(el, value),
  updated: (el, { value }) => label(el, value),
}
