export { tradeFillSnapshot as fetchTradeFillSnapshot, traderPositionSnapshot as fetchTraderPositionSnapshot } from '@/shared/events.generated'
