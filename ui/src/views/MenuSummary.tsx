// MenuSummary: what the core says about the user's menu (config.json), or why it could not say.
import { useEffect, useState } from 'react';
import { getClients } from '../client/index';
import { countItems } from '../rules/menuSearch';
import { shortPath } from '../rules/display';
import { createConfigStore } from '../store/configStore';
import { Icon, itemIcon } from './Icon';
import { useStore } from '../store/useStore';

export function MenuSummary() {
  const [store] = useState(() => createConfigStore(getClients().core));
  useEffect(() => {
    store.start();
    void store.load();
    return () => store.stop();
  }, [store]);
  const { config, error, loading } = useStore(store);

  if (error) return <p className="error-line" data-testid="config-error">{error}</p>;
  if (!config) return <p className="quiet">{loading ? 'Loading your menu…' : ''}</p>;
  const n = countItems(config.items);
  return (
    <div className="menu-summary" data-testid="config">
      <p>
        <span data-testid="config-count">{n} {n === 1 ? 'item' : 'items'}</span> in{' '}
        <code className="mono" data-testid="config-path" title={config.path}>{shortPath(config.path)}</code>
      </p>
      {config.error && <p className="error-line">config.json has an error: {config.error}</p>}
      <ul className="menu-titles">
        {config.items.filter((i) => i.type !== 'separator').map((item, i) => (
          <li key={i}><Icon name={itemIcon(item.type)} size={14} /> {item.title || 'Untitled'}</li>
        ))}
      </ul>
    </div>
  );
}
