import { useEffect, useState } from 'react'
import { commands } from '@/lib/commands'

/** The AI behaviour flags of a workspace; true until known and when unreadable. */
export function useAiFlags(root: string | null) {
  const [flags, setFlags] = useState({ enableRecommend: true, enableOrganize: true })
  useEffect(() => {
    if (!root) return
    let live = true
    commands.read_ai_behavior({ path: root }).then(
      (b) => {
        if (live && b) setFlags({ enableRecommend: b.enableRecommend !== false, enableOrganize: b.enableOrganize !== false })
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [root])
  return flags
}
