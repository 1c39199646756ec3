import { beforeEach, describe, expect, it } from 'vitest'
import { setCatalogueLanguage } from '@/i18n'
import {
  buildStrategyLegOptions,
  isActiveModeLabel,
  isPassiveModeLabel,
  legModeKind,
  optionLabel,
  optionsFromMapping,
} from '@/components/strategy/strategyOptions'
import {
  applyContractChoice,
  applyProductChoice,
  followChoiceDefaults,
  legCellError,
  newLegDraft,
  normaliseActiveRegion,
  parseLegNumber,
  parseMinMove,
  resetDisallowedFields,
  type StrategyLegDraft,
} from '@/components/strategy/strategyLegs'
import { checkDraft, initialDraft, toWireContract, type StrategyContractDraft } from '@/components/strategy/strategyForm'
import { deleteKeysOf, deleteQuestion, placeStoredContract, rowsOfList, strategyRowId } from '@/components/strategy/strategyRows'
import { legCellText } from '@/components/strategy/legColumns'
import { choiceText, optionChoices } from '@/components/strategy/legChoices'
import type { StrategyLegContract } from '@/shared/events.generated'
import { strategyContract, wireLeg, zelkMappings } from './records'

beforeEach(() => setCatalogueLanguage('en'))

const options = buildStrategyLegOptions(zelkMappings)
const modes = options.mode
const PASSIVE = 0
const ACTIVE = 1

function leg(overrides: Partial<StrategyLegDraft> = {}): StrategyLegDraft {
  return {
    ...newLegDraft(options),
    exchange_name: 'SHFE',
    contract_name: 'ag',
    contract_date: '202706',
    lots_multiplier: 1,
    support_multiplier: 1,
    ...overrides,
  }
}

function draft(overrides: Partial<StrategyContractDraft> = {}): StrategyContractDraft {
  return {
    contract_name: 'Spread_AG',
    contract_date: '202706',
    price_formula: 'p1-p2',
    tick_size: 1,
    min_active_vol: 1,
    max_vol: '10',
    leg_contracts: [leg()],
    ...overrides,
  }
}

describe('option lists', () => {
  it.each([
    ['numbered entries with labels, by number', { '2': 'B', '10': 'C', '0': 'A' }, [[0, 'A'], [2, 'B'], [10, 'C']]],
    ['negative codes are numbers', { '-1': 'Minus', '1': 'One' }, [[-1, 'Minus'], [1, 'One']]],
    ['keys that are not numbers and blank labels are left out', { x: 'X', '': 'E', '1': ' ', '2': 'Two' }, [[2, 'Two']]],
    ['no mapping', undefined, []],
  ])('%s', (_name, mapping, expected) => {
    expect(optionsFromMapping(mapping as Record<string, string> | undefined).map((o) => [o.value, o.label])).toEqual(expected)
  })

  it('falls back to Buy/Sell and the four hedge flags, with no mode options', () => {
    const fallback = buildStrategyLegOptions(null)
    expect(fallback.side).toEqual([{ value: 0, label: 'Buy' }, { value: 1, label: 'Sell' }])
    expect(fallback.hedgeFlag.map((o) => [o.value, o.label])).toEqual([[0, 'Speculation'], [1, 'Hedge'], [2, 'Arbitrage'], [3, 'All']])
    expect(fallback.mode).toEqual([])
    setCatalogueLanguage('zh')
    expect(buildStrategyLegOptions({}).side.map((o) => o.label)).toEqual(['买入', '卖出'])
  })

  it.each([
    ['Passive', true, false],
    ['  PASSIVE mode ', true, false],
    ['Active', false, true],
    ['Inactive passive', true, false],
    ['被动', true, false],
    ['主动', false, true],
    ['Other', false, false],
  ])('mode label %j: passive %s, active %s', (label, passive, active) => {
    expect([isPassiveModeLabel(label), isActiveModeLabel(label)]).toEqual([passive, active])
  })

  it('tells a leg mode by its label, or 0 passive and 1 active without options', () => {
    const zh = optionsFromMapping({ '5': '主动', '7': '被动' })
    expect([legModeKind(5, zh), legModeKind(7, zh), legModeKind(0, zh)]).toEqual(['active', 'passive', null])
    expect([legModeKind(0, []), legModeKind(1, []), legModeKind(2, [])]).toEqual(['passive', 'active', null])
  })

  it("reads the back-end's English names in the page's language, and still tells passive from active", () => {
    const backEnd = {
      strategy_leg_contract_side: { '1': 'Buy', '2': 'Sell' },
      strategy_leg_contract_mode: { '0': 'Active', '1': 'Passive' },
      hedge_flag: { '1': 'Speculate', '2': 'Hedge', '4': 'All' },
    }
    const shown = (leg: StrategyLegContract) => ['side', 'mode', 'hedge_flag', 'safe_depth'].map((f) => legCellText(leg, f, buildStrategyLegOptions(backEnd)))
    const passiveBuy = wireLeg({ side: 1, mode: 1, hedge_flag: 1, safe_depth: 3 })
    expect(shown(passiveBuy)).toEqual(['Buy', 'Passive', 'Speculation', '3'])
    setCatalogueLanguage('zh')
    expect(shown(passiveBuy)).toEqual(['买入', '被动', '投机', '3'])
    expect(shown(wireLeg({ side: 2, mode: 0, hedge_flag: 4, safe_depth: 3 }))).toEqual(['卖出', '主动', '全部', '已禁用'])
    expect(optionChoices(buildStrategyLegOptions(backEnd).mode).map(choiceText)).toEqual(['主动 (0)', '被动 (1)'])
  })

  it('shows side -1 as side 1, and unknown values as their number', () => {
    expect(optionLabel(options.side, -1, 'side')).toBe('Opposite')
    expect(optionLabel(buildStrategyLegOptions(null).side, -1, 'side')).toBe('Sell')
    expect(optionLabel(options.side, -1, 'side')).toBe(optionLabel(options.side, 1, 'side'))
    expect(optionLabel(options.hedgeFlag, 9)).toBe('9')
  })
})

describe('a new leg', () => {
  it('takes the default choices and the usual mode-restricted values', () => {
    const { id: _id, ...fresh } = newLegDraft(options)
    expect(fresh).toEqual({
      leg_id: null, exchange_name: '', contract_name: '', contract_date: '',
      side: 0, mode: PASSIVE, hedge_flag: 1,
      lots_multiplier: null, support_multiplier: null,
      safe_depth: -1, active_region: '0', min_move: 1, tolerance: 0, time_al: -1, stop_al: -1,
    })
  })

  it.each([
    ['"same" side, passive mode, speculation flag', zelkMappings, { side: 0, mode: 0, hedge_flag: 1 }],
    ['Chinese labels', {
      strategy_leg_contract_side: { '3': '反向', '4': '同向' },
      strategy_leg_contract_mode: { '1': '主动', '2': '被动' },
      hedge_flag: { '0': '套保', '5': '投机' },
    }, { side: 4, mode: 2, hedge_flag: 5 }],
    ['no "same" side: the first; no passive mode: 0', {
      strategy_leg_contract_side: { '7': 'Long', '8': 'Short' },
      strategy_leg_contract_mode: { '1': 'Active' },
      hedge_flag: { '4': 'Other' },
    }, { side: 7, mode: 0, hedge_flag: 0 }],
  ])('%s', (_name, mappings, expected) => {
    const fresh = newLegDraft(buildStrategyLegOptions(mappings))
    expect({ side: fresh.side, mode: fresh.mode, hedge_flag: fresh.hedge_flag }).toEqual(expected)
  })
})

describe('legs made before the enum mappings arrived', () => {
  const fallback = buildStrategyLegOptions(null)
  const choices = (legs: StrategyLegDraft[]) => legs.map(({ side, mode, hedge_flag }) => ({ side, mode, hedge_flag }))

  it('take the mappings\' defaults while new and unchanged; stored legs and changed choices stay', () => {
    const untouched = { ...newLegDraft(fallback), exchange_name: 'SHFE' }
    const changed = { ...newLegDraft(fallback), side: 1 }
    const stored = { ...newLegDraft(fallback), leg_id: 2 }
    const followed = followChoiceDefaults([untouched, changed, stored], fallback, options)
    expect(choices(followed)).toEqual([
      { side: 0, mode: PASSIVE, hedge_flag: 1 },
      { side: 1, mode: 0, hedge_flag: 0 },
      { side: 0, mode: 0, hedge_flag: 0 },
    ])
    expect(followed[0].exchange_name).toBe('SHFE')
  })

  it('are left as they are when the defaults did not change', () => {
    const legs = [newLegDraft(options)]
    expect(followChoiceDefaults(legs, options, buildStrategyLegOptions(zelkMappings))).toBe(legs)
  })
})

describe('cell input', () => {
  it.each([
    ['', null], [null, null], ['-1', -1], [-1, -1], ['2.5', 2.5], [3, 3], ['abc', null], [' 4 ', 4],
  ])('number cell %j → %j', (raw, expected) => expect(parseLegNumber(raw)).toBe(expected))

  it.each([
    ['', 1], [null, 1], ['-1', 1], [-1, 1], ['3', 3], [0, 0], ['x1', 'x1'],
  ])('Min Move %j → %j', (raw, expected) => expect(parseMinMove(raw)).toBe(expected))

  it.each([
    [' 1 , 2 ', '1,2'], ['1,2', '1,2'], ['  ', ''], ['3', '3'],
  ])('Active Region %j → %j', (raw, expected) => expect(normaliseActiveRegion(raw)).toBe(expected))

  it('a product choice sets exchange and product and clears the date; a contract choice sets all three', () => {
    const row = leg()
    applyProductChoice(row, 'DCE\\m')
    expect([row.exchange_name, row.contract_name, row.contract_date]).toEqual(['DCE', 'm', ''])
    applyProductChoice(row, 'plain')
    expect([row.exchange_name, row.contract_name, row.contract_date]).toEqual(['', 'plain', ''])
    applyContractChoice(row, 'DCE\\m\\202709')
    expect([row.exchange_name, row.contract_name, row.contract_date]).toEqual(['DCE', 'm', '202709'])
    applyContractChoice(row, 'DCE\\m')
    expect([row.exchange_name, row.contract_name, row.contract_date]).toEqual(['', 'DCE\\m', ''])
    applyProductChoice(row, null)
    expect([row.exchange_name, row.contract_name, row.contract_date]).toEqual(['', '', ''])
  })

  it('a mode change resets what the new mode does not allow', () => {
    const row = leg({ mode: ACTIVE, active_region: '1,2', min_move: 5, safe_depth: 3, tolerance: 2 })
    expect(resetDisallowedFields(row, modes)).toEqual(['safe_depth', 'tolerance', 'time_al', 'stop_al'])
    expect([row.safe_depth, row.tolerance, row.active_region, row.min_move]).toEqual([-1, -1, '1,2', 5])
    row.mode = PASSIVE
    expect(resetDisallowedFields(row, modes)).toEqual(['active_region', 'min_move'])
    expect([row.active_region, row.min_move]).toEqual(['-1', 1])
  })
})

describe('cell and submit messages', () => {
  it.each<[string, Partial<StrategyLegDraft>, string, string | null]>([
    ['Lots 1.5 with Support 1', { lots_multiplier: 1.5, support_multiplier: 1 }, 'support_multiplier', 'Support Multiplier must be -1 or greater than or equal to 2.'],
    ['Lots 1.5 with Support -1', { lots_multiplier: 1.5, support_multiplier: -1 }, 'support_multiplier', null],
    ['Lots 1.5 with Support 2', { lots_multiplier: 1.5, support_multiplier: 2 }, 'support_multiplier', null],
    ['Lots empty with Support 0', { lots_multiplier: null, support_multiplier: 0 }, 'support_multiplier', 'Support Multiplier must be -1 or greater than or equal to 1.'],
    ['Support 2.5', { support_multiplier: 2.5 }, 'support_multiplier', 'Support Multiplier must be a whole number.'],
    ['Lots 0', { lots_multiplier: 0 }, 'lots_multiplier', 'Lots Multiplier must be greater than 0.'],
    ['Lots empty', { lots_multiplier: null }, 'lots_multiplier', 'Lots Multiplier is required.'],
    ['no product', { exchange_name: '', contract_name: '', contract_date: '' }, 'product', 'Product is required.'],
    ['no product: contract not required', { exchange_name: '', contract_name: '', contract_date: '' }, 'contract', null],
    ['a product without a contract', { contract_date: '' }, 'contract', 'Contract is required.'],
    ["Active Region '1, 2'", { mode: ACTIVE, active_region: '1, 2' }, 'active_region', null],
    ["Active Region '1,,2'", { mode: ACTIVE, active_region: '1,,2' }, 'active_region', 'Active Region must be Disabled, one number, or comma-separated numbers.'],
    ["Active Region 'a'", { mode: ACTIVE, active_region: 'a' }, 'active_region', 'Active Region must be Disabled, one number, or comma-separated numbers.'],
    ["Active Region 'a' on a passive leg", { mode: PASSIVE, active_region: 'a' }, 'active_region', null],
    ['Min Move 0 on an active leg', { mode: ACTIVE, min_move: 0 }, 'min_move', 'Min Move must be a whole number greater than or equal to 1.'],
    ['Min Move typed text', { mode: ACTIVE, min_move: 'x' }, 'min_move', 'Min Move must be a whole number greater than or equal to 1.'],
    ['Safe Depth 1.5 on a passive leg', { safe_depth: 1.5 }, 'safe_depth', 'Safe Depth must be a whole number.'],
    ['Safe Depth 1.5 on an active leg', { mode: ACTIVE, safe_depth: 1.5 }, 'safe_depth', null],
    ['Hedge Flag 0.5', { hedge_flag: 0.5 }, 'hedge_flag', 'Hedge Flag must be a whole number.'],
  ])('%s', (_name, overrides, field, message) => {
    expect(legCellError(leg(overrides), field, modes)).toBe(message)
  })

  it.each<[string, Partial<StrategyContractDraft>, Record<string, string>]>([
    ['Tick 0', { tick_size: 0 }, { tick_size: 'Tick must be greater than 0.' }],
    ['Min Active Vol 1.5', { min_active_vol: 1.5 }, { min_active_vol: 'Min Active Vol must be a whole number.' }],
    ['Min Active Vol 0', { min_active_vol: 0 }, { min_active_vol: 'Min Active Vol must be greater than or equal to 1.' }],
    ['an empty form', { contract_name: '', contract_date: ' ', price_formula: '', max_vol: '', tick_size: null }, {
      contract_name: 'Name is required', contract_date: 'Date is required', price_formula: 'Formula is required',
      max_vol: 'Max Vol is required', tick_size: 'Tick must be greater than 0.',
    }],
  ])('%s', (_name, overrides, fields) => {
    const check = checkDraft(draft(overrides), modes)
    expect(check.fields).toEqual(fields)
    expect(check.ok).toBe(false)
  })

  it('names the failing cells of every leg, and passes a sound form', () => {
    const check = checkDraft(draft({ leg_contracts: [leg(), leg({ lots_multiplier: null, support_multiplier: null, contract_date: '' })] }), modes)
    expect([...check.legs.keys()]).toEqual([1])
    expect([...check.legs.get(1)!.keys()]).toEqual(['contract', 'lots_multiplier', 'support_multiplier'])
    expect(checkDraft(draft(), modes)).toEqual({ fields: {}, legs: new Map(), ok: true })
  })

  it('speaks Chinese in Chinese', () => {
    setCatalogueLanguage('zh')
    expect(legCellError(leg({ lots_multiplier: 1.5, support_multiplier: 1 }), 'support_multiplier', modes)).toBe('支撑乘数必须为 -1 或大于或等于 2。')
  })
})

describe('the wire record a form becomes', () => {
  it.each<[string, Partial<StrategyContractDraft>, Record<string, unknown>]>([
    ['no tick → 0', { tick_size: null }, { tick_size: 0 }],
    ['Min Active Vol kept when at least 1', { min_active_vol: 3 }, { min_active_vol: 3 }],
    ['Min Active Vol below 1 → 1', { min_active_vol: 0 }, { min_active_vol: 1 }],
    ['Min Active Vol none → 1', { min_active_vol: null }, { min_active_vol: 1 }],
  ])('%s', (_name, overrides, expected) => {
    expect(toWireContract(draft(overrides), modes)).toMatchObject(expected)
  })

  it.each<[string, Partial<StrategyLegDraft>, Record<string, unknown>]>([
    ['side -1 → 1', { side: -1 }, { side: 1 }],
    ['side none → 0, multipliers, mode and flag none → 0', { side: null, lots_multiplier: null, support_multiplier: null, mode: null, hedge_flag: null },
      { side: 0, lots_multiplier: 0, support_multiplier: 0, mode: 0, hedge_flag: 0 }],
    ['passive: its numbers kept, the active fields disabled whatever was typed', { safe_depth: 3, tolerance: 2, time_al: 5, stop_al: 6, active_region: '1, 2', min_move: 4 },
      { safe_depth: 3, tolerance: 2, time_al: 5, stop_al: 6, active_region: '-1', min_move: 1 }],
    ['passive: empty numbers → -1', { safe_depth: null, tolerance: null }, { safe_depth: -1, tolerance: -1 }],
    ['active: passive numbers -1, region normalised, Min Move kept', { mode: ACTIVE, safe_depth: 3, tolerance: 0, active_region: ' 1 , 2 ', min_move: 4 },
      { safe_depth: -1, tolerance: -1, time_al: -1, stop_al: -1, active_region: '1,2', min_move: 4 }],
    ['active: blank region → "-1", Min Move below 1 → 1', { mode: ACTIVE, active_region: ' ', min_move: 0 }, { active_region: '-1', min_move: 1 }],
    ['active: region "-1" stays disabled, text Min Move → 1', { mode: ACTIVE, active_region: '-1', min_move: 'x' }, { active_region: '-1', min_move: 1 }],
    ['lots multiplier may be fractional', { lots_multiplier: 1.5 }, { lots_multiplier: 1.5 }],
  ])('leg: %s', (_name, overrides, expected) => {
    expect(toWireContract(draft({ leg_contracts: [leg(overrides)] }), modes).leg_contracts[0]).toMatchObject(expected)
  })

  it('numbers the legs by position', () => {
    const sent = toWireContract(draft({ leg_contracts: [leg({ leg_id: 7 }), leg({ leg_id: null }), leg({ leg_id: 1 })] }), modes)
    expect(sent.leg_contracts.map((l) => l.leg_id)).toEqual([1, 2, 3])
  })

  it('an edited contract comes back unchanged', () => {
    const stored = strategyContract('SP', '202706', 2)
    expect(toWireContract(initialDraft(stored, options), modes)).toEqual(stored)
  })

  it('a new form holds empty texts, no tick, Min Active Vol 1 and one new leg', () => {
    const fresh = initialDraft(null, options)
    expect([fresh.contract_name, fresh.tick_size, fresh.min_active_vol, fresh.leg_contracts.length]).toEqual(['', null, 1, 1])
  })
})

describe('table rows', () => {
  const rows = rowsOfList({ contracts: [strategyContract('A'), strategyContract('B', '202709', 3)], st_group: 'G1' })

  it('are named NAME\\DATE and carry the list group and leg count', () => {
    expect(rows.map((r) => [r.id, r.st_group, r.leg_count])).toEqual([['A\\202706', 'G1', 2], ['B\\202709', 'G1', 3]])
  })

  it('an edit that renames replaces its row in place; a create with a known id replaces, else appends', () => {
    const renamed = placeStoredContract(rows, 'A\\202706', strategyContract('A2'), 'G1')
    expect(renamed.map((r) => r.id)).toEqual(['A2\\202706', 'B\\202709'])
    const recreated = placeStoredContract(rows, 'B\\202709', strategyContract('B', '202709', 1), 'G1')
    expect(recreated.map((r) => [r.id, r.leg_count])).toEqual([['A\\202706', 2], ['B\\202709', 1]])
    expect(placeStoredContract(rows, 'C\\202706', strategyContract('C'), 'G1').map((r) => r.id)).toEqual(['A\\202706', 'B\\202709', 'C\\202706'])
    expect(placeStoredContract(rows, 'A\\202706', strategyContract('B', '202709'), 'G1').map((r) => r.id)).toEqual(['B\\202709'])
  })

  it('delete asks with the key for one row and the count for several, and sends STRATEGY keys', () => {
    const one = deleteKeysOf([rows[0]])
    expect(one).toEqual(['STRATEGY\\A\\202706'])
    expect(deleteQuestion(one)).toBe('Delete STRATEGY\\A\\202706? This cannot be undone.')
    const three = deleteKeysOf([...rows, strategyContract('C', '202712')])
    expect(three).toEqual(['STRATEGY\\A\\202706', 'STRATEGY\\B\\202709', 'STRATEGY\\C\\202712'])
    expect(deleteQuestion(three)).toBe('Delete 3 selected Strategy Contracts? This cannot be undone.')
    expect(strategyRowId({ contract_name: 'X', contract_date: 'Y' })).toBe('X\\Y')
  })
})
