import { expect, it } from 'vitest'
import { useTestPage } from './testPage'

const testPage = useTestPage('/tests/browser/pages/workers.html', 'workerPage')

it('the market-data worker hands the page only the newest tick per contract', async () => {
  const batches = await testPage().evaluate(() =>
    (window as any).workerPage.collectPrices(() => {
      const { emit } = (window as any).workerPage
      for (let i = 1; i <= 10; i++) emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { contract_id: ' C1 ', last: i } })
      emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { contract_id: '', last: 99 } })
      emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { contract_id: 'C2', last: 5 } })
    }),
  )
  expect(batches).toEqual([{ C1: { contract_id: ' C1 ', last: 10 }, C2: { contract_id: 'C2', last: 5 } }])
  // the last unsubscribe detached the worker's topic listeners
  expect(await testPage().evaluate(() => (window as any).workerPage.listenerCount())).toBe(0)
})

it('the orders-and-fills worker keeps every fill in arrival order across many batches', async () => {
  const seqs = await testPage().evaluate(() => (window as any).workerPage.collectFills(3000))
  expect(seqs).toEqual(Array.from({ length: 3000 }, (_, i) => i))
})
