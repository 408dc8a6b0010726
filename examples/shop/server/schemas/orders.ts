import { z } from "zod";

export const OrderParams = z.object({ orderId: z.string().uuid() });

export const Order = z
  .object({
    id: z.string().uuid(),
    productId: z.string().uuid(),
    quantity: z.number().int().min(1).max(99),
  })
  .strict();

export const OrderList = z.array(Order).max(100);
