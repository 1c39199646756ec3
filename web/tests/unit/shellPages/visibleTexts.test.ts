import { describe, expect, it } from 'vitest'
// @ts-expect-error the checker is a plain script without type declarations
import { checkComponent } from '../../../scripts/check-visible-texts.mjs'

const component = (template: string, script = '') =>
  `<script setup lang="ts">\n${script}\n</script>\n<template>\n${template}\n</template>\n`
const problems = (template: string, script?: string): string[] => checkComponent(component(template, script), 'X.vue')

describe('visible text check', () => {
  it.each([
    ['words in a template', '<p>Coming soon</p>', 'Coming soon'],
    ['a Chinese word', '<span>保存</span>', '保存'],
    ['a visible attribute', '<NInput placeholder="Your firm" />', 'placeholder="Your firm"'],
    ['a literal in a bound visible attribute', `<NCard :title="ok ? 'Done' : t('x')" />`, ':title="Done"'],
    ['a default message after a catalogue key', `<p>{{ $t('a.b', 'Fallback text') }}</p>`, 'Fallback text'],
    ['a literal in an interpolation', `<p>{{ busy ? 'Wait' : '' }}</p>`, 'Wait'],
  ])('reports %s', (_case, template, text) => {
    expect(problems(template)).toEqual([`X.vue: "${text}" is not from the catalogue`])
  })

  it('reports a sentence or a capitalised word in component code', () => {
    expect(problems('<p />', `const a = { label: 'Profile' }\nconst b = 'Please enter a name.'`)).toEqual([
      'X.vue: "Profile" is not from the catalogue',
      'X.vue: "Please enter a name." is not from the catalogue',
    ])
  })

  it.each([
    ['catalogue look-ups', `<NCard :title="t('menu.stats')">{{ $t('save') }}</NCard>`, ''],
    ['symbols and numbers', '<span>◆ × 42 %</span>', ''],
    ['attributes nobody reads', '<div class="Banner Top" data-test="Login Form" :type="x ? \'text\' : \'password\'" />', ''],
    ['the grid kit’s own tables', '<p />', `gridText('resetColumns', 'Reset Columns')`],
    ['developer texts and key names', '<p />', `console.error('[View] Load failed', e)\nif (event.key === 'Escape') close()\nthrow new Error('No grid here')`],
    ['identifiers, selectors and style values', '<p />', `open('network-settings-window')\nq('.ag-header-cell')\nconst s = \`color-mix(in srgb, \${c} 16%, transparent)\``],
  ])('lets %s pass', (_case, template, script) => {
    expect(problems(template, script)).toEqual([])
  })
})
