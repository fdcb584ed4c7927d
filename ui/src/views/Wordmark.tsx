// Wordmark: the product name in two halves, the second in the accent colour.
import { PRODUCT_NAME } from '../texts';

export function Wordmark() {
  const [first, ...rest] = PRODUCT_NAME.split(' ');
  return (
    <span className="wordmark" aria-label={PRODUCT_NAME}>
      <span>{first} </span>
      <span>{rest.join(' ')}</span>
    </span>
  );
}
