// The payoff figures as derived values: worked out again only when the legs, the underlying's
// price or the range change, however often the screen redraws. The count is for benchmarks.
import { computed, type Ref } from 'vue'
import { computePayoff, isValidStrategy } from './payoffMath'
import type { PayoffLeg } from './types'

export function usePayoffCalculations(legs: Ref<PayoffLeg[]>, underlyingPrice: Ref<number | null>, rangePercent: Ref<number>) {
  let computations = 0
  const result = computed(() => {
    computations++
    return computePayoff(legs.value, underlyingPrice.value, rangePercent.value)
  })
  return {
    points: computed(() => result.value.points),
    summary: computed(() => result.value.summary),
    isValid: computed(() => isValidStrategy(legs.value)),
    computations: () => computations,
  }
}
