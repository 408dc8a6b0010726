import Redis from "ioredis";

const redis = new Redis();

export interface Order {
  id: string;
  productId: string;
  quantity: number;
}

export async function listOrders(): Promise<Order[]> {
  const ids = await redis.smembers("orders");
  const orders = await Promise.all(ids.map(findOrder));
  return orders.filter((order): order is Order => order !== null);
}

export async function findOrder(id: string): Promise<Order | null> {
  const text = await redis.get(`order:${id}`);
  return text ? (JSON.parse(text) as Order) : null;
}

export async function saveOrder(input: { productId: string; quantity: number }): Promise<Order> {
  const order = { id: crypto.randomUUID(), ...input };
  await redis.set(`order:${order.id}`, JSON.stringify(order));
  await redis.sadd("orders", order.id);
  return order;
}
