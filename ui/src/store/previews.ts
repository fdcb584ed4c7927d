// previews.ts: the preview pictures of files, kept per "<cwd>|<path>|<version>".
//
// An entry is a loadable URL, null (this kind of file has no preview) or false (no preview
// came back, or the file is gone). A key is asked once at a time; the caller raises `version`
// when the file may have changed. Subscribers hear after every answer.
import type { CoreClient } from '../client/core';
import { getClients } from '../client/index';
import { createRevision } from './createStore';
import { pageStore } from './pageStores';

export type Preview = string | null | false;

export function createPreviews(core: Pick<CoreClient, 'filePreview'>) {
  const cache = new Map<string, Preview>();
  const asking = new Set<string>();
  const revision = createRevision();
  const told = revision.bump;
  return {
    subscribe: revision.subscribe,
    get: revision.get,
    /** The cached answer (undefined while none came); starts a request when needed. */
    of(cwd: string, path: string, version: number, forced = false): Preview | undefined {
      const key = `${cwd}|${path}|${version}`;
      const known = cache.get(key);
      if ((known === undefined || forced) && !asking.has(key)) {
        asking.add(key);
        core.filePreview(cwd, path).then(
          (url) => cache.set(key, url),
          () => cache.set(key, false),
        ).finally(() => {
          asking.delete(key);
          told();
        });
      }
      return known;
    },
  };
}

export type Previews = ReturnType<typeof createPreviews>;

/** The window's one preview cache. */
export const previewsStore = pageStore(() => createPreviews(getClients().core));
