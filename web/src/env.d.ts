/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
// The 3-D chart kit ships no types; it is imported only to register its charts.
declare module 'echarts-gl'
