import { Router } from "express";
import { z } from "zod";
import { sendReceipt } from "../mail/receipts";
import { chargeCard } from "../clients/payment-client";
import { findOrder, listOrders, saveOrder } from "../repositories/order-repository";
import { Order, OrderList, OrderParams } from "../schemas/orders";

export const ordersRouter = Router();

const ListOrdersQuery = z.object({
  limit: z.coerce.number().int().max(100).optional(),
});

const CreateOrder = z.object({
  productId: z.string().uuid(),
  quantity: z.number().int().min(1).max(99),
  note: z.string().max(280).optional(),
});

ordersRouter.get("/", async (req, res) => {
  const { limit } = ListOrdersQuery.parse(req.query);
  const orders = await listOrders();
  res.json(OrderList.parse(orders.slice(0, limit ?? 100)));
});

ordersRouter.get("/:orderId", async (req, res) => {
  const { orderId } = OrderParams.parse(req.params);
  const order = await findOrder(orderId);
  if (order) {
    res.json(Order.parse(order));
    return;
  }
  res.status(404).end();
});

ordersRouter.post("/", async (req, res) => {
  const input = CreateOrder.parse(req.body);
  const order = await saveOrder(input);
  await chargeCard(order.id, input.quantity);
  await sendReceipt(order.id);
  res.status(201).json(Order.parse(order));
});
