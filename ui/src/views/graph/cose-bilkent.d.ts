declare module 'cytoscape-cose-bilkent' {
  import type { Ext } from 'cytoscape'
  const ext: Ext
  export default ext
}
